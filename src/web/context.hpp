#pragma once
// One HTTP request on its way through the middleware chain to a handler, and the answer it builds.
// A Context lives on one worker thread for one request; nothing in it is shared.
#include <any>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/result.hpp"
#include "net/http_message.hpp"
#include "web/multipart.hpp"
#include "web/url_values.hpp"

namespace jox::web {

class Context;
using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;

// Path parameters of the matched route, already unescaped, in route order.
using Params = std::vector<std::pair<std::string, std::string>>;

class Context {
public:
    // The steps are `head` (the router's own and global ones), then `chain` (the route's); `route` is the
    // matched route's pattern, or null. The steps and the pattern outlive the context.
    Context(const net::Request& request, std::span<const HandlerFunc> head, std::span<const HandlerFunc> chain,
            Params params, const std::string* route);

    // ---- The request ----
    const net::Request& request() const { return request_; }
    std::string_view method() const { return request_.method; }
    // Path and query exactly as the client sent them.
    std::string_view request_uri() const { return request_.target; }
    // The pattern of the matched route ("/api/v1/account/:id"); empty when no route matched.
    const std::string& route() const { return route_ ? *route_ : kNoRoute; }
    const std::string& body() const { return request_.body; }
    std::optional<std::string_view> header(std::string_view name) const { return request_.headers.get(name); }

    // Path parameter ":name", unescaped; empty when the route has none of that name.
    std::string param(std::string_view name) const;
    const Params& params() const { return params_; }

    // Query parameters; default_query answers `fallback` only when the key is absent.
    std::optional<std::string> query(std::string_view key) const;
    std::string default_query(std::string_view key, std::string_view fallback) const;
    const FormValues& query_values() const;

    // Form fields of a urlencoded or multipart body (body values before query values).
    std::optional<std::string> post_form(std::string_view key);
    // The multipart form of the body (parsed once); an error when the body is not multipart or broken.
    Result<const MultipartForm*> multipart_form();

    // Client address: the first X-Forwarded-For entry, else X-Real-IP, else the connection's peer.
    const std::string& client_ip() const;

    // ---- Values that steps hand to later steps (e.g. the logged-in user) ----
    void set(std::string key, std::any value) { values_[std::move(key)] = std::move(value); }
    const std::any* get(std::string_view key) const;
    template <class T>
    const T* get_as(std::string_view key) const {
        const std::any* value = get(key);
        return value ? std::any_cast<T>(value) : nullptr;
    }

    // ---- The chain ----
    // Runs the remaining steps; a step that wraps the rest calls it once.
    void next();
    // Later steps do not run (the current one finishes).
    void abort() { index_ = kAborted; }
    bool is_aborted() const { return index_ >= kAborted; }
    // Ends the chain with `status` and an empty body.
    void abort_with_status(int status);

    // ---- The answer ----
    int status() const { return response_.status; }
    void set_status(int status) { response_.status = status; }
    void set_header(std::string_view name, std::string value) { response_.headers.set(name, std::move(value)); }
    // Writes the whole answer; a second write replaces the first.
    void write(int status, std::string_view content_type, std::string body);
    // Drops what was written (the headers of earlier steps stay) and answers `status` with no body.
    void reset_answer(int status);
    bool written() const { return written_; }
    net::Response& response() { return response_; }
    net::Response take_response() { return std::move(response_); }

private:
    static constexpr std::ptrdiff_t kAborted = std::numeric_limits<std::ptrdiff_t>::max() / 2;
    static const std::string kNoRoute;

    const HandlerFunc& step(std::size_t i) const { return i < head_.size() ? head_[i] : chain_[i - head_.size()]; }

    const net::Request& request_;
    std::span<const HandlerFunc> head_;
    std::span<const HandlerFunc> chain_;
    std::ptrdiff_t index_ = -1;  // next() moves to step 0 first
    Params params_;
    const std::string* route_;
    std::map<std::string, std::any, std::less<>> values_;
    net::Response response_;
    bool written_ = false;

    mutable std::optional<FormValues> query_cache_;
    mutable std::optional<std::string> client_ip_cache_;
    std::optional<FormValues> post_form_cache_;
    std::optional<Result<MultipartForm>> multipart_cache_;
};

}  // namespace jox::web
