#pragma once
// Protocol-neutral request and answer: the HTTP/1.1 and HTTP/2 sessions turn bytes into these and back,
// and nothing above the sessions knows which protocol carried a request.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/utils.hpp"

namespace jox::net {

// Header list that keeps the order and repeats of the wire; names compare without regard to case.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
    void set(std::string_view name, std::string value) {
        erase(name);
        add(std::string(name), std::move(value));
    }
    void erase(std::string_view name) {
        std::erase_if(fields_, [&](const Field& f) { return iequals(f.first, name); });
    }
    // First value of the header, or nothing.
    std::optional<std::string_view> get(std::string_view name) const {
        for (const auto& f : fields_)
            if (iequals(f.first, name)) return std::string_view(f.second);
        return std::nullopt;
    }
    std::string_view value_or(std::string_view name, std::string_view fallback) const {
        auto v = get(name);
        return v ? *v : fallback;
    }
    bool contains(std::string_view name) const { return get(name).has_value(); }
    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    static bool iequals(std::string_view a, std::string_view b) { return frame::equal_ignoring_case(a, b); }

private:
    std::vector<Field> fields_;
};

// What the layer above made of a request on the network thread (its route and path parameters), kept
// with the request on its way to a worker so that it is worked out once. Opaque to the listener.
struct RouteNote {
    const void* owner = nullptr;  // who noted it; nothing is noted while null
    const void* route = nullptr;  // the owner's route; null when none matched
    std::vector<std::pair<std::string, std::string>> params;
};

struct Request {
    int version_major = 1;  // 1 for HTTP/1.x, 2 for HTTP/2
    std::string method;     // "GET", "POST", ...
    std::string target;     // request URI as sent: path and query, still escaped
    std::string scheme = "http";
    std::string authority;  // Host header or :authority
    Headers headers;
    std::string body;
    std::string remote_address;  // peer IP address of the connection, without port
    unsigned short remote_port = 0;
    // When the request's headers were complete; deadlines a client sends count from here.
    std::chrono::steady_clock::time_point received_at = std::chrono::steady_clock::now();
    RouteNote route_note;

    // Path part of `target` (before '?'), still escaped.
    std::string_view path() const {
        std::string_view t = target;
        return t.substr(0, t.find('?'));
    }
    // Query part of `target` (after '?'), without the '?'.
    std::string_view query() const {
        std::string_view t = target;
        auto q = t.find('?');
        return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
    }
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    // Sent after the body as HTTP/2 trailers (gRPC status); ignored by HTTP/1.1.
    Headers trailers;
    // When set on an HTTP/2 answer with an empty body, the headers end the stream (gRPC Trailers-Only).
    bool headers_only = false;
};

// The one entry point of the layers above the sessions. It is called on a worker thread, never on a
// network thread, and may block.
using Handler = std::function<Response(Request&)>;

// Answers a complete request on the network thread that read it, sparing it the way to a worker and
// back: for requests whose answer never waits (no database, no peer, no disk). Nothing leaves the
// request untouched and sends it to the worker pool as usual. It must be quick and must not block.
using InlineAnswer = std::function<std::optional<Response>(Request& request)>;

}  // namespace jox::net
