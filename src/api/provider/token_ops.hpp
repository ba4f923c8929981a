#pragma once
// ProviderTokens: handlers of the `minerProvider` routes.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::provider {

class ProviderTokens {
public:
    explicit ProviderTokens(service::Services services) : services_(std::move(services)) {}

    web::Answer stake(web::Context& ctx);
    web::Answer get_stakes(web::Context& ctx);
    web::Answer mint(web::Context& ctx);
    web::Answer get_mint(web::Context& ctx);
    web::Answer claim(web::Context& ctx);
    web::Answer get_claims(web::Context& ctx);
    web::Answer stake_rate(web::Context& ctx);
    web::Answer get_stake_maker(web::Context& ctx);
    web::Answer set_stake_maker(web::Context& ctx);
    web::Answer get_stake_token(web::Context& ctx);
    web::Answer get_stake_pst(web::Context& ctx);
    web::Answer recharge_pst(web::Context& ctx);
    web::Answer get_maximum_pst(web::Context& ctx);
    web::Answer burn(web::Context& ctx);
    web::Answer get_burn(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::provider
