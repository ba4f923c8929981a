#pragma once
// PayoutHandler: the miners' payouts, listed and summed.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::profit {

class PayoutHandler {
public:
    explicit PayoutHandler(service::Services services) : services_(std::move(services)) {}

    web::Answer list_payout(web::Context& ctx);
    web::Answer sum_payout(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::profit
