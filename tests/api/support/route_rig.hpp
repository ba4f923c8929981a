#pragma once
// The test rig of the route groups: a fresh database per test on each engine with every table, the
// service's dependencies over it (a settable clock, the real login check), the whole router on a
// loopback listener (inline_io routes answered on its network thread, as in the service), and a client
// that checks the response envelope.
//
//   class MinerRoutes : public jox::testing::RouteRig {};
//   TEST_P(MinerRoutes, BalanceAnswers) {
//       auto a = call("GET", "/api/v1/miner/get_balance");
//       expect_envelope(a, 200, "Response success");
//   }
//   INSTANTIATE_TEST_SUITE_P(Engines, MinerRoutes, ::testing::ValuesIn(jox::testing::kEngines),
//   jox::testing::engine_label);
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"
#include "frame/json.hpp"
#include "net/server.hpp"
#include "service/services.hpp"
#include "web/router.hpp"

namespace jox::testing {

struct HttpAnswer {
    long status = 0;
    long http_version = 0;
    std::string body;

    SortedJson envelope() const { return SortedJson::parse(body, nullptr, false); }
    SortedJson result() const;
    // Keys of the envelope's result object in the order they were written.
    std::vector<std::string> result_keys() const;
};

struct CallOptions {
    std::string authorization;  // the whole header value, e.g. "Bearer <token>"
    std::string content_type = "application/json";
    bool http2 = false;
};

// One request with libcurl to `url`.
HttpAnswer http_call(const std::string& method, const std::string& url, const std::string& body = "",
                     const CallOptions& options = {});

// The envelope's status, code and message, and its result when one is given.
void expect_envelope(const HttpAnswer& answer, long status, const std::string& message,
                     const SortedJson& result = nullptr);

class RouteRig : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Called before the router is built: change services_ here (chain account, config reader, ...).
    virtual void adjust_services(service::Services&) {}
    // Registers the routes under /api/v1; the default registers every group of the service.
    virtual Status register_routes(web::Router& router, const service::Services& services);

    // A request to the rig's server; `path` starts with "/api/v1/...".
    HttpAnswer call(const std::string& method, const std::string& path, const std::string& body = "",
                    const CallOptions& options = {});
    // Registers the administrator (once) and answers "Bearer <token>" for it.
    std::string admin_bearer();

    std::atomic<int64_t> now_{1'800'000'000};  // the services' clock, Unix seconds
    service::Services services_;
    std::unique_ptr<web::Router> router_;
    std::unique_ptr<net::Server> server_;
    std::string origin_;  // "http://127.0.0.1:<port>"
    std::string admin_bearer_;
};

}  // namespace jox::testing
