#include "api/consumer/consumer_order.hpp"

namespace jox::api::consumer {

web::Answer ConsumerOrder::order(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::consumer
