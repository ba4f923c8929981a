#include "web/router.hpp"

#include <cctype>
#include <chrono>
#include <exception>
#include <iterator>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "frame/local_time_text.hpp"
#include "frame/print_line.hpp"
#include "frame/text_clip.hpp"
#include "frame/thread_role.hpp"
#include "net/session_context.hpp"
#include "web/route_tree.hpp"
#include "web/url_values.hpp"

namespace jox::web {

struct RouterGroup::Core {
    std::map<std::string, RouteTree, std::less<>> trees;  // per method
    // The steps of every request: the router's own two (request line, recovery), then the global ones.
    HandlersChain head;
    std::shared_ptr<RequestLane> slow_lane;
    bool any_inline = false;  // a route runs on the network thread
    std::optional<Error> first_error;

    void record(Status status) {
        if (!status && !first_error) first_error = status.error();
    }
};

namespace {

std::string clean_path(std::string_view path) {
    std::vector<std::string_view> kept;
    for (std::string_view segment : split_path(path)) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string out;
    for (std::string_view segment : kept) {
        out += '/';
        out += segment;
    }
    return out.empty() ? "/" : out;
}

bool keeps_unescaped(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string escape_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (keeps_unescaped(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string html_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The path of an absolute-form target ("http://host/p" -> "/p"); other targets as they are.
std::string_view routed_path(const net::Request& request) {
    std::string_view path = request.path();
    for (std::string_view scheme : {"http://", "https://"}) {
        if (path.size() > scheme.size() && path.substr(0, scheme.size()) == scheme) {
            std::size_t slash = path.find('/', scheme.size());
            return slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
        }
    }
    return path;
}

// The path differs from a route only by its trailing slash: send the client to the route
// (301 for GET, 307 for other methods so that the body is sent again). No step runs.
net::Response trailing_slash_redirect(const net::Request& request, std::string_view target_path) {
    int status = request.method == "GET" ? 301 : 307;
    std::string location = escape_path(target_path);
    if (!request.query().empty()) location += "?" + std::string(request.query());
    net::Response response;
    response.status = status;
    response.headers.set("Location", location);
    if (request.method == "GET" || request.method == "HEAD") {
        response.headers.set("Content-Type", "text/html; charset=utf-8");
        const char* text = status == 301 ? "Moved Permanently" : "Temporary Redirect";
        response.body = fmt::format("<a href=\"{}\">{}</a>.\n\n", html_escape(location), text);
    }
    return response;
}

std::string format_latency(std::chrono::steady_clock::duration elapsed) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    if (micros < 1000) return fmt::format("{}µs", micros);
    return fmt::format("{:.3f}ms", static_cast<double>(micros) / 1000.0);
}

constexpr std::size_t kKeptLineCapacity = 16 * 1024;

// The router's own first step: one line per request after the answer is known.
HandlerFunc request_line_step(std::shared_ptr<log::LineSink> sink) {
    return [sink = std::move(sink)](Context& ctx) {
        auto started = std::chrono::steady_clock::now();
        auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        ctx.next();
        thread_local log::LocalTimeText stamp("%Y/%m/%d - %H:%M:%S");
        thread_local fmt::memory_buffer line;  // reused: one line per request
        line.clear();
        fmt::format_to(std::back_inserter(line), "[HTTP] {} | {:3d} | {:>12} | {:>15} | {:<7} \"{}\"\n", stamp.at(now),
                       ctx.status(), format_latency(std::chrono::steady_clock::now() - started), ctx.client_ip(),
                       ctx.method(), frame::escape_controls(frame::clip_text(ctx.request_uri())));
        sink->write(std::string_view(line.data(), line.size()));
        if (line.capacity() > kKeptLineCapacity) line = fmt::memory_buffer();  // after a huge request
    };
}

void report_fault(std::string_view what) {
    log::print_error_line(fmt::format("[Recovery] fault recovered: {}", frame::clip_text(what)));
}

// `answer_of()`, or `fallback()` after a fault escaped it (reported on standard error).
template <class AnswerOf, class Fallback>
auto answer_or_fallback(AnswerOf&& answer_of, Fallback&& fallback) -> decltype(answer_of()) {
    try {
        return answer_of();
    } catch (const std::exception& fault) {
        report_fault(fault.what());
    } catch (...) {
        report_fault("unknown fault");
    }
    return fallback();
}

// The router's own second step: a fault that no later recovery caught answers 500 with no body.
HandlerFunc recovery_step() {
    return [](Context& ctx) {
        try {
            ctx.next();
        } catch (const std::exception& fault) {
            report_fault(fault.what());
            ctx.reset_answer(500);
            ctx.abort();
        } catch (...) {
            report_fault("unknown fault");
            ctx.reset_answer(500);
            ctx.abort();
        }
    };
}

}  // namespace

std::string join_paths(std::string_view base, std::string_view relative) {
    if (relative.empty()) return std::string(base.empty() ? "/" : base);
    std::string joined = clean_path(std::string(base) + "/" + std::string(relative));
    if (relative.back() == '/' && joined.back() != '/') joined += '/';
    return joined;
}

RouterGroup::RouterGroup(std::shared_ptr<Core> core, std::string base_path, HandlersChain middleware, bool is_root)
    : core_(std::move(core)), base_path_(std::move(base_path)), middleware_(std::move(middleware)), is_root_(is_root) {}

RouterGroup RouterGroup::group(std::string_view prefix, std::vector<HandlerFunc> middleware) {
    HandlersChain combined = middleware_;
    combined.insert(combined.end(), middleware.begin(), middleware.end());
    return RouterGroup(core_, join_paths(base_path_, prefix), std::move(combined), false);
}

void RouterGroup::add_route(std::string_view method, std::string_view path, HandlersChain chain, Lane lane) {
    std::string pattern = join_paths(base_path_, path);
    if (chain.empty()) {
        core_->record(make_error("route " + pattern + " has no handler"));
        return;
    }
    // Middleware of a group or a route may wait (a login check reads the database): a route answered on
    // the network thread runs none, so it is an open route.
    if (lane == Lane::inline_io && (chain.size() > 1 || !middleware_.empty())) {
        core_->record(make_error("route " + std::string(method) + " " + pattern +
                                 " runs on the network thread and so must be open, without middleware"));
        return;
    }
    if (lane == Lane::slow) chain.insert(chain.begin(), lane_step(core_->slow_lane));
    if (lane == Lane::inline_io) core_->any_inline = true;
    HandlersChain combined = middleware_;
    combined.insert(combined.end(), chain.begin(), chain.end());
    core_->record(core_->trees[std::string(method)].add(std::move(pattern), std::move(combined), lane));
}

void RouterGroup::use(HandlerFunc middleware) {
    if (is_root_) core_->head.push_back(std::move(middleware));
    else middleware_.push_back(std::move(middleware));
}

Router::Router(RouterOptions options) : RouterGroup(std::make_shared<Core>(), "/", {}, true) {
    auto sink = options.request_log ? options.request_log : log::standard_output_sink();
    core_->head.push_back(request_line_step(std::move(sink)));
    core_->head.push_back(recovery_step());
    core_->slow_lane = std::make_shared<RequestLane>(options.slow_lane_width);
}

Status Router::status() const {
    if (core_->first_error) return *core_->first_error;
    return {};
}

net::Handler Router::handler() {
    // Holds the routes themselves, so the handler stays valid when this Router is moved.
    return [core = core_](net::Request& request) { return answer(*core, request); };
}

// What the router makes of a request before any step runs: its route, or an answer of its own (a path
// that does not decode, a trailing-slash redirect).
struct Router::Routed {
    std::optional<RouteMatch> match;
    std::optional<net::Response> answer;
};

net::Response Router::handle(net::Request& request) { return answer(*core_, request); }

net::InlineAnswer Router::inline_handler() {
    return [core = core_](net::Request& request) { return answer_inline(*core, request); };
}

std::optional<net::Response> Router::handle_inline(net::Request& request) { return answer_inline(*core_, request); }

Router::Routed Router::route_of(const Core& core, const net::Request& request) {
    Routed routed;
    // Routes are matched on the unescaped path, so path parameters arrive unescaped.
    auto path = percent_decode(routed_path(request), false);
    if (!path) {
        routed.answer = net::plain_answer(400, "400 Bad Request");
        return routed;
    }
    auto tree = core.trees.find(request.method);
    auto& match = routed.match;
    if (tree != core.trees.end()) match = tree->second.find(*path);
    if (!match && request.method == "HEAD") {
        // HEAD is served as GET where no HEAD route is registered; the listener leaves the body out.
        if (auto get = core.trees.find("GET"); get != core.trees.end() && (match = get->second.find(*path))) tree = get;
    }
    if (!match && tree != core.trees.end() && request.method != "CONNECT") {
        if (auto other = tree->second.trailing_slash_alternative(*path))
            routed.answer = trailing_slash_redirect(request, *other);
    }
    return routed;
}

net::Response Router::run_chain(const Core& core, net::Request& request, Routed routed) {
    auto& match = routed.match;
    std::span<const HandlerFunc> chain;
    if (match) chain = match->route->chain;
    Context ctx(request, core.head, chain, match ? std::move(match->params) : Params{},
                match ? &match->route->pattern : nullptr);
    if (!match) ctx.set_status(404);
    ctx.next();
    if (!match && !ctx.written() && ctx.status() == 404) ctx.write(404, "text/plain", "404 page not found");
    return ctx.take_response();
}

net::Response Router::failed_answer() {
    net::Response failed;
    failed.status = 500;
    return failed;
}

// The route noted on the network thread (see answer_inline), taken from the request; else matched now.
Router::Routed Router::noted_or_routed(const Core& core, net::Request& request) {
    auto& note = request.route_note;
    if (note.owner != &core) return route_of(core, request);
    Routed routed;
    if (note.route) routed.match = RouteMatch{static_cast<const Route*>(note.route), std::move(note.params)};
    note = net::RouteNote{};
    return routed;
}

// A request that goes on to a worker keeps its match, so that the worker does not match it again. An
// answer of the router's own (a redirect, a path that does not decode) is rare and left to the worker.
void Router::note_route(const Core& core, net::Request& request, Routed& routed) {
    if (routed.answer) return;
    auto& note = request.route_note;
    note.owner = &core;
    note.route = routed.match ? routed.match->route : nullptr;
    if (routed.match) note.params = std::move(routed.match->params);
}

net::Response Router::answer(const Core& core, net::Request& request) {
    return answer_or_fallback(
        [&]() -> net::Response {
            Routed routed = noted_or_routed(core, request);
            if (routed.answer) return std::move(*routed.answer);
            // Only inline_io routes may run on a network thread (the listener's inline answer).
            if (routed.match && routed.match->route->lane != Lane::inline_io && frame::on_network_thread())
                frame::expect_off_network_thread("route " + routed.match->route->pattern);
            return run_chain(core, request, std::move(routed));
        },
        failed_answer);
}

std::optional<net::Response> Router::answer_inline(const Core& core, net::Request& request) {
    if (!core.any_inline) return std::nullopt;
    return answer_or_fallback(
        [&]() -> std::optional<net::Response> {
            Routed routed = route_of(core, request);
            if (routed.answer || !routed.match || routed.match->route->lane != Lane::inline_io) {
                note_route(core, request, routed);
                return std::nullopt;
            }
            return run_chain(core, request, std::move(routed));
        },
        failed_answer);
}

}  // namespace jox::web
