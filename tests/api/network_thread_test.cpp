// Which thread runs a route, through the real listener: a route that reads the database runs on a
// worker, an inline_io route on the network thread that read the request, and no route of the service
// reaches work that may wait on a network thread.
#include <string>

#include <gtest/gtest.h>

#include "api/routers.hpp"
#include "api/support/route_rig.hpp"
#include "db/query.hpp"
#include "frame/thread_role.hpp"
#include "models/pool_tables.hpp"
#include "web/route_table.hpp"

namespace jox::api {
namespace {

std::string thread_name() { return frame::on_network_thread() ? "network" : "worker"; }

// Routes that say on which thread they ran.
class ThreadProbe {
public:
    explicit ThreadProbe(db::Database& db) : db_(db) {}

    web::Answer reads_database(web::Context&) {
        std::string where = thread_name();
        auto detail = db::Query<models::MPDetail>(db_).first();
        if (!detail && !detail.error().is(ErrorKind::not_found)) return web::fail(detail.message());
        return web::ok(where);
    }
    web::Answer answers_at_once(web::Context&) { return web::ok(thread_name()); }

private:
    db::Database& db_;
};

class NetworkThreadRoutes : public jox::testing::RouteRig {
protected:
    Status register_routes(web::Router& router, const service::Services& services) override {
        if (auto status = RouteRig::register_routes(router, services); !status) return status;
        auto v1 = router.group("/api/v1");
        using enum web::Access;
        std::vector<web::RouteRow<ThreadProbe>> rows{
            {"GET", "database", open, &ThreadProbe::reads_database},
            {"GET", "database_slow", open, &ThreadProbe::reads_database, web::Lane::slow},
            {"GET", "at_once", open, &ThreadProbe::answers_at_once, web::Lane::inline_io},
        };
        web::add_routes(v1, "probe", std::make_shared<ThreadProbe>(services.db()), rows, services.login_check);
        return router.status();
    }
};

TEST_P(NetworkThreadRoutes, DatabaseRoutesRunOnWorkersAndInlineRoutesOnTheNetworkThread) {
    const auto faults = frame::waits_on_network_threads();
    for (bool http2 : {false, true}) {
        jox::testing::CallOptions options;
        options.http2 = http2;
        for (const char* path : {"/api/v1/probe/database", "/api/v1/probe/database_slow"})
            jox::testing::expect_envelope(call("GET", path, "", options), 200, "Response success", "worker");
        jox::testing::expect_envelope(call("GET", "/api/v1/probe/at_once", "", options), 200, "Response success",
                                      "network");
        // A route of the service that reads the database, and ping, answered on the network thread.
        EXPECT_EQ(call("GET", "/api/v1/account/check_user", "", options).status, 200);
        jox::testing::expect_envelope(call("GET", "/api/v1/ping", "", options), 200, "Response success",
                                      "pong success");
    }
    EXPECT_EQ(frame::waits_on_network_threads(), faults);
}

INSTANTIATE_TEST_SUITE_P(Engines, NetworkThreadRoutes, ::testing::ValuesIn(jox::testing::kEngines),
                         jox::testing::engine_label);

}  // namespace
}  // namespace jox::api
