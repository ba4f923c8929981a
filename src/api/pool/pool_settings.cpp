#include "api/pool/pool_settings.hpp"

namespace jox::api::pool {

web::Answer PoolSettings::miner_pool_info(web::Context&) { return web::fail("not implemented", 501); }
web::Answer PoolSettings::register_quv_account(web::Context&) { return web::fail("not implemented", 501); }
web::Answer PoolSettings::upload_quv_key_auth(web::Context&) { return web::fail("not implemented", 501); }
web::Answer PoolSettings::get_publish_address(web::Context&) { return web::fail("not implemented", 501); }
web::Answer PoolSettings::update_publish_address(web::Context&) { return web::fail("not implemented", 501); }
web::Answer PoolSettings::get_proceed_rate(web::Context&) { return web::fail("not implemented", 501); }
web::Answer PoolSettings::update_proceed_rate(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::pool
