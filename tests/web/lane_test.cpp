// Admission by class: routes declared on the slow lane run at most the lane's width at once; one more
// is answered 503 in the envelope at once, while general routes (ping) are served as usual. Routes on
// the inline lane are open, answered inline only themselves, and the only ones a network thread runs.
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "api/ping/ping_routes.hpp"
#include "frame/thread_role.hpp"
#include "web/route_table.hpp"
#include "web/router.hpp"
#include "web_support.hpp"

namespace jox::web {
namespace {

// A slow route that holds its seat until released, and says how many hold one.
struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool released = false;

    Answer slow(Context&) {
        std::unique_lock lock(mutex);
        ++inside;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return ok("done");
    }
    Answer quick(Context&) { return ok("quick"); }

    void wait_inside(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(SlowLane, FullLaneAnswers503AtOnceAndFastRoutesStayServed) {
    RouterOptions options{std::make_shared<jox::testing::MemorySink>()};
    options.slow_lane_width = 2;
    auto router = std::make_shared<Router>(options);
    auto v1 = router->group("/api/v1");
    api::ping::register_routes(v1);
    auto held = std::make_shared<Held>();
    std::vector<RouteRow<Held>> rows{
        {"POST", "slow", Access::open, &Held::slow, Lane::slow},
        {"POST", "quick", Access::open, &Held::quick},
    };
    add_routes(v1, "lane", held, rows, [](Context& ctx) { ctx.next(); });
    ASSERT_TRUE(router->status().ok());

    auto call = [router](std::string method, std::string target) {
        auto request = testing::make_request(std::move(method), std::move(target));
        return router->handle(request);
    };
    auto first = std::async(std::launch::async, call, "POST", "/api/v1/lane/slow");
    auto second = std::async(std::launch::async, call, "POST", "/api/v1/lane/slow");
    held->wait_inside(2);

    auto refused = call("POST", "/api/v1/lane/slow");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, R"({"code":503,"message":"Service Unavailable","result":null})");
    EXPECT_EQ(refused.headers.value_or("Retry-After", ""), "1");
    EXPECT_EQ(call("GET", "/api/v1/ping").status, 200);
    EXPECT_EQ(call("POST", "/api/v1/lane/quick").status, 200);  // general lane: not held back

    held->release();
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    EXPECT_EQ(call("POST", "/api/v1/lane/slow").status, 200);  // seats given back
    EXPECT_EQ(held->inside, 3);
}

TEST(InlineLane, InlineRoutesMustBeOpenAndWithoutMiddleware) {
    auto held = std::make_shared<Held>();
    auto pass = [](Context& ctx) { ctx.next(); };
    {
        Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
        auto v1 = router.group("/api/v1");
        std::vector<RouteRow<Held>> rows{{"GET", "quick", Access::open, &Held::quick, Lane::inline_io}};
        add_routes(v1, "lane", held, rows, pass);
        EXPECT_TRUE(router.status().ok());
    }
    {
        Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
        auto v1 = router.group("/api/v1");
        std::vector<RouteRow<Held>> rows{{"GET", "quick", Access::login, &Held::quick, Lane::inline_io}};
        add_routes(v1, "lane", held, rows, pass);
        ASSERT_FALSE(router.status().ok());
        EXPECT_NE(router.status().message().find("/api/v1/lane/quick"), std::string::npos);
        auto request = testing::make_request("GET", "/api/v1/lane/quick");
        EXPECT_EQ(router.handle(request).status, 404);  // not registered
    }
    {
        Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
        auto guarded = router.group("/api/v1", {pass});
        guarded.add_route("GET", "quick", {[](Context& ctx) { respond(ctx, ok("quick")); }}, Lane::inline_io);
        EXPECT_FALSE(router.status().ok());
    }
}

TEST(InlineLane, OnlyInlineRoutesAreAnsweredInline) {
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    auto v1 = router.group("/api/v1");
    api::ping::register_routes(v1);
    std::vector<RouteRow<Held>> rows{{"GET", "quick", Access::open, &Held::quick}};
    add_routes(v1, "lane", std::make_shared<Held>(), rows, [](Context& ctx) { ctx.next(); });
    ASSERT_TRUE(router.status().ok());

    auto inline_answer = [&](std::string method, std::string target) {
        auto request = testing::make_request(std::move(method), std::move(target));
        return router.handle_inline(request);
    };
    auto ping = inline_answer("GET", "/api/v1/ping");
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->body, R"({"code":200,"message":"Response success","result":"pong success"})");
    EXPECT_TRUE(inline_answer("HEAD", "/api/v1/ping").has_value());        // served by its GET route
    EXPECT_FALSE(inline_answer("GET", "/api/v1/lane/quick").has_value());  // general: a worker's
    EXPECT_FALSE(inline_answer("GET", "/api/v1/nowhere").has_value());     // 404 on a worker as before
    EXPECT_FALSE(inline_answer("GET", "/api/v1/ping/").has_value());       // the redirect too
    EXPECT_FALSE(inline_answer("POST", "/api/v1/ping").has_value());
}

TEST(InlineLane, ARequestLeftToAWorkerIsMatchedOnce) {
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    auto v1 = router.group("/api/v1");
    api::ping::register_routes(v1);
    v1.GET("item/:id", {[](Context& ctx) { respond(ctx, ok("item " + ctx.param("id"))); }});
    ASSERT_TRUE(router.status().ok());

    // The match made on the network thread goes with the request: the worker does not match it again,
    // so a target changed after it no longer counts.
    auto noted = testing::make_request("GET", "/api/v1/item/7");
    ASSERT_FALSE(router.handle_inline(noted).has_value());
    noted.target = "/api/v1/nowhere";
    auto answer = router.handle(noted);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"code":200,"message":"Response success","result":"item 7"})");

    // No route: the note says so, and the worker answers 404 as it would have.
    auto unmatched = testing::make_request("GET", "/api/v1/nowhere");
    ASSERT_FALSE(router.handle_inline(unmatched).has_value());
    unmatched.target = "/api/v1/item/8";
    auto not_found = router.handle(unmatched);
    EXPECT_EQ(not_found.status, 404);
    EXPECT_EQ(not_found.body, "404 page not found");

    // A redirect is not noted, and a note of another router is ignored: both are matched here.
    auto slashed = testing::make_request("GET", "/api/v1/item/9/");
    ASSERT_FALSE(router.handle_inline(slashed).has_value());
    EXPECT_EQ(router.handle(slashed).status, 301);
    Router other(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    auto other_v1 = other.group("/api/v1");
    api::ping::register_routes(other_v1);
    auto foreign = testing::make_request("GET", "/api/v1/nowhere");
    ASSERT_FALSE(other.handle_inline(foreign).has_value());
    foreign.target = "/api/v1/item/10";
    EXPECT_EQ(router.handle(foreign).body, R"({"code":200,"message":"Response success","result":"item 10"})");
}

TEST(InlineLane, AGeneralRouteOnANetworkThreadIsAFault) {
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    auto v1 = router.group("/api/v1");
    api::ping::register_routes(v1);
    std::vector<RouteRow<Held>> rows{{"GET", "quick", Access::open, &Held::quick}};
    add_routes(v1, "lane", std::make_shared<Held>(), rows, [](Context& ctx) { ctx.next(); });
    testing::CapturedLog log;
    const auto faults = frame::waits_on_network_threads();
    {
        frame::NetworkThreadScope network_thread;
        auto ping = testing::make_request("GET", "/api/v1/ping");
        EXPECT_EQ(router.handle(ping).status, 200);  // an inline route may run here
    }
    EXPECT_EQ(frame::waits_on_network_threads(), faults);
    EXPECT_FALSE(frame::on_network_thread());  // the mark ends with its scope
    auto run_general_route = [&] {
        frame::NetworkThreadScope network_thread;
        auto request = testing::make_request("GET", "/api/v1/lane/quick");
        router.handle(request);
    };
    // Stops a debug build; a release build logs the fault and counts it.
    EXPECT_DEBUG_DEATH(run_general_route(), "network thread");
#ifdef NDEBUG
    EXPECT_EQ(frame::waits_on_network_threads(), faults + 1);
    bool logged = false;
    for (const auto& entry : log.entries())
        logged = logged || entry.value("msg", "").find("route /api/v1/lane/quick") != std::string::npos;
    EXPECT_TRUE(logged);
#endif
}

TEST(SlowLane, WidthLeavesAReserveForFastRoutes) {
    EXPECT_EQ(slow_lane_width(8), 6u);
    EXPECT_EQ(slow_lane_width(16), 12u);
    EXPECT_EQ(slow_lane_width(64), 48u);
    EXPECT_EQ(slow_lane_width(2), 1u);
    EXPECT_EQ(slow_lane_width(16), kDefaultSlowLaneWidth);
}

}  // namespace
}  // namespace jox::web
