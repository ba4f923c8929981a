#include "api/manage/miner_registry.hpp"

namespace jox::api::manage {

web::Answer MinerRegistry::miner_register(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerRegistry::pellam_miner_register(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerRegistry::miner_heartbeat(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerRegistry::get_miners(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerRegistry::get_order_storage_info(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerRegistry::delete_miner_by_id(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerRegistry::miner_reward(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerRegistry::delete_miner_by_peer_id(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::manage
