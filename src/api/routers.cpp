#include "api/routers.hpp"

#include "api/account/account_routes.hpp"
#include "api/ping/ping.hpp"
#include "web/middleware.hpp"

namespace jox::api {

Result<std::shared_ptr<web::Router>> build_router(db::Database& db) {
    auto router = std::make_shared<web::Router>();
    web::use_default_middleware(*router);
    auto v1 = router->group("/api/v1");
    register_ping(v1);
    // Route groups in their fixed order: account, minerProvider, minerConsumer, miner, minerManage,
    // minerPool, profit.
    account::account_router(v1, db);
    if (auto status = router->status(); !status) return status.error();
    return router;
}

}  // namespace jox::api
