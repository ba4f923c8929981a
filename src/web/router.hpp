#pragma once
// The HTTP router: route groups with their own middleware, the router's own first two steps (a
// request line on standard output and a fault recovery answering 500), trailing-slash redirects,
// and the plain 404 answer. Build it completely, then call handle() from any number of threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/log_sink.hpp"
#include "frame/result.hpp"
#include "net/http_message.hpp"
#include "web/context.hpp"
#include "web/request_lane.hpp"

namespace jox::web {

// The slow lane's width for the listener's default pool of 16 workers.
inline constexpr unsigned kDefaultSlowLaneWidth = 12;

struct RouterOptions {
    // Where the router's one-line request log goes; standard output when not set.
    std::shared_ptr<log::LineSink> request_log;
    // Requests of slow-lane routes that may run at once (see request_lane.hpp).
    unsigned slow_lane_width = kDefaultSlowLaneWidth;
};

class RouterGroup {
public:
    // A sub-group under `prefix` whose routes run this group's middleware, then `middleware`.
    RouterGroup group(std::string_view prefix, std::vector<HandlerFunc> middleware = {});

    // `chain` is the route's own middleware followed by its handler.
    void GET(std::string_view path, HandlersChain chain) { add_route("GET", path, std::move(chain)); }
    void POST(std::string_view path, HandlersChain chain) { add_route("POST", path, std::move(chain)); }
    void PUT(std::string_view path, HandlersChain chain) { add_route("PUT", path, std::move(chain)); }
    void PATCH(std::string_view path, HandlersChain chain) { add_route("PATCH", path, std::move(chain)); }
    void DELETE(std::string_view path, HandlersChain chain) { add_route("DELETE", path, std::move(chain)); }
    void OPTIONS(std::string_view path, HandlersChain chain) { add_route("OPTIONS", path, std::move(chain)); }
    void HEAD(std::string_view path, HandlersChain chain) { add_route("HEAD", path, std::move(chain)); }
    // A slow-lane route runs its chain on the router's slow lane. An inline_io route is refused (the
    // router's status() says why) when it has middleware of its own or of its groups.
    void add_route(std::string_view method, std::string_view path, HandlersChain chain, Lane lane = Lane::general);

    // Middleware for the routes registered on this group afterwards. On the router itself it runs
    // for every request, unmatched paths and inline_io routes included: there it must never wait.
    void use(HandlerFunc middleware);

    const std::string& base_path() const { return base_path_; }

protected:
    struct Core;
    RouterGroup(std::shared_ptr<Core> core, std::string base_path, HandlersChain middleware, bool is_root);

    std::shared_ptr<Core> core_;

private:
    std::string base_path_;
    HandlersChain middleware_;
    bool is_root_;
};

class Router : public RouterGroup {
public:
    explicit Router(RouterOptions options = {});

    // Answers one request; fits net::Handler. Safe for concurrent calls once the routes are registered.
    net::Response handle(net::Request& request);
    net::Handler handler();
    // Answers a request of an inline_io route (on the network thread that read it); nothing, with the
    // request untouched, for any other request. Fits net::InlineAnswer.
    std::optional<net::Response> handle_inline(net::Request& request);
    net::InlineAnswer inline_handler();

    // The first registration error (a route registered twice, conflicting parameter names), if any.
    Status status() const;

private:
    struct Routed;
    static Routed route_of(const Core& core, const net::Request& request);
    static Routed noted_or_routed(const Core& core, net::Request& request);
    static void note_route(const Core& core, net::Request& request, Routed& routed);
    static net::Response run_chain(const Core& core, net::Request& request, Routed routed);
    static net::Response failed_answer();
    static net::Response answer(const Core& core, net::Request& request);
    static std::optional<net::Response> answer_inline(const Core& core, net::Request& request);
};

// "/api/v1" + "get_bill/:id" -> "/api/v1/get_bill/:id"; a trailing slash of `relative` is kept.
std::string join_paths(std::string_view base, std::string_view relative);

}  // namespace jox::web
