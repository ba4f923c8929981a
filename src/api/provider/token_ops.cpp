#include "api/provider/token_ops.hpp"

namespace jox::api::provider {

web::Answer ProviderTokens::stake(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::get_stakes(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::mint(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::get_mint(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::claim(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::get_claims(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::stake_rate(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::get_stake_maker(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::set_stake_maker(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::get_stake_token(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::get_stake_pst(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::recharge_pst(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::get_maximum_pst(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::burn(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderTokens::get_burn(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::provider
