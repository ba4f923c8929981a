/*
 * Turns one call into one bounded HTTP exchange. get and post go straight to raw(), while the JSON
 * variants go through decode(), which calls raw() and parses the body. raw() settles the time
 * limit, builds the request, takes a breaker permit and then a pooled handle, performs the
 * transfer and reports its outcome to the breaker. Failures come back as error results whose text
 * names the host and the request.
 */
#include "outbound/client.hpp"

#include <algorithm>

#include "config/pool_config.hpp"
#include "frame/json.hpp"
#include "frame/thread_role.hpp"
#include "outbound/http_transfer.hpp"

namespace jox::outbound {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Execution settings fixed whatever the configuration holds.
constexpr int64_t kMaxConcurrent = 1000;

Error wrap(const std::string& context, const std::string& cause) { return make_error(context + ": " + cause); }

std::string host_url_context(const ParsedUrl& url, const std::string& request_text) {
    return "host:" + url.host_port() + ",url:" + request_text;
}

}  // namespace

// Zero counts as unset and leaves the default in place. The cap of 2^30 keeps large configured
// values within range for the signed counts and for the conversion of seconds to milliseconds.
// Fields not touched here, such as error_percent and the rolling window, keep their defaults.
BreakerSettings breaker_settings_from(const proto::CircuitConfig& config) {
    BreakerSettings s;
    s.name = config.breakername();
    if (config.circuitclosesleepwindows() > 0)
        s.sleep_window = std::chrono::seconds(std::min<uint64_t>(config.circuitclosesleepwindows(), 1u << 30));
    if (config.circuitcloserequiredcount() > 0)
        s.required_closing_count = static_cast<int64_t>(
            std::min<uint64_t>(config.circuitcloserequiredcount(), 1u << 30));
    if (config.circuitopenthreshold() > 0)
        s.volume_threshold = static_cast<int64_t>(std::min<uint64_t>(config.circuitopenthreshold(), 1u << 30));
    s.max_concurrent = kMaxConcurrent;
    return s;
}

// Members are initialized in the order of their declaration, so options_ has to stay declared
// before breaker_, which reads the clock from it after `options` was moved away.
Client::Client(const proto::ZConfig& config, ClientOptions options)
    : timeouts_(std::make_shared<TimeoutTable>(config.httpcliconfig())),
      keep_alive_(std::chrono::seconds(std::min<uint64_t>(config.httpcliconfig().keepalive(), 1u << 20))),
      options_(std::move(options)),
      breaker_(std::make_shared<CircuitBreaker>(breaker_settings_from(config.circuitconfig()), options_.breaker_clock)),
      handles_(HandlePool::create()) {
    // A constructor cannot return an error, so it is kept in init_, where raw() and create() look
    // for it.
    if (config.httpcliconfig().timeout() == 0) init_ = make_error("must config http timeout");
    ensure_curl_ready();
}

Result<Client> Client::create(const proto::ZConfig& config, ClientOptions options) {
    Client client(config, std::move(options));
    if (!client.init_) return client.init_.error();
    return client;
}

Result<Client> Client::from_config_file(ClientOptions options) {
    auto config = config::read_config();
    if (!config) return config.error();
    return create(*config, std::move(options));
}

Result<std::string> Client::get(const std::string& uri, const RequestParams& params) {
    return raw(Method::get, uri, params);
}

Result<std::string> Client::post(const std::string& uri, const RequestParams& params) {
    return raw(Method::post, uri, params);
}

Result<SortedJson> Client::get_json(const std::string& uri, const RequestParams& params) {
    return decode(Method::get, uri, params);
}

Result<SortedJson> Client::post_json(const std::string& uri, const RequestParams& params) {
    return decode(Method::post, uri, params);
}

Result<SortedJson> Client::decode(Method method, const std::string& uri, const RequestParams& params) {
    auto body = raw(method, uri, params);
    if (!body) return body.error();
    // Parsing without exceptions marks malformed text as discarded. An empty body ends up here too
    // and gets its own message.
    auto parsed = SortedJson::parse(*body, nullptr, false);
    if (parsed.is_discarded()) {
        auto url = parse_http_url(uri);  // raw() succeeded, so the URL parses
        // Has to match the text that raw() builds, so that both kinds of error describe a request
        // alike.
        std::string text = method == Method::get ? uri : url->path + "?";
        return wrap(host_url_context(*url, text), body->empty() ? "empty answer body" : "answer is not valid JSON");
    }
    return parsed;
}

TransferRequest Client::make_transfer(bool post, const std::string& uri, const RequestParams& params,
                                      microseconds effective) const {
    TransferRequest request;
    request.post = post;
    request.url = uri;
    if (post) {
        request.headers.emplace_back("Content-Type", params.content_type);
        request.body = params.data;
    }
    if (!params.real_ip.empty()) request.headers.emplace_back("x1-remote_ip", params.real_ip);
    request.headers.emplace_back("User-Agent", "Agent ");
    // Sent in microseconds, after the caller's deadline was applied: 1.5 seconds reads "1500000".
    request.headers.emplace_back("x1-timeout", std::to_string(effective.count()));
    request.headers.emplace_back("x1-user", "id");
    // Rounded up, because 400 microseconds rounded down would be 0 ms, which apply_checked_url
    // refuses.
    request.limits.total = std::chrono::ceil<milliseconds>(effective);
    // May be longer than the total when the deadline is near; the total still ends the transfer.
    request.limits.connect = timeouts_->default_timeout();
    request.limits.keep_alive = keep_alive_;
    request.limits.ca_file = options_.ca_file;
    request.max_body_bytes = options_.max_body_bytes;
    return request;
}

Result<std::string> Client::raw(Method method, const std::string& uri, const RequestParams& params) {
    const char* method_name = method == Method::get ? "GET" : "POST";
    // Comes first, since an unusable client must not send anything.
    if (!init_) return init_.error();
    auto url = parse_http_url(uri);
    if (!url) return wrap(std::string("method:") + method_name + ",uri:" + uri, url.message());
    // The request's text form in error messages: the full URL of a GET, the path of a POST.
    const std::string context = host_url_context(*url, method == Method::get ? uri : url->path + "?");

    // The configured time-out, cut short by the caller's deadline when that comes first.
    microseconds effective = timeouts_->timeout_for(*url);
    // With 3 s configured and 1.2 s left until the deadline, the request gets 1.2 s. A deadline
    // already past gives a negative rest, which is raised to 0 and refused below.
    if (params.deadline) {
        auto remaining = std::chrono::duration_cast<microseconds>(*params.deadline - steady_clock::now());
        effective = std::max(microseconds(0), std::min(effective, remaining));
    }
    // Returns before a permit is taken, so a caller that comes too late does not count as a
    // failure of the peer.
    if (effective.count() <= 0) return wrap(context, "context deadline exceeded");

    TransferRequest request = make_transfer(method == Method::post, uri, params, effective);
    frame::expect_off_network_thread("outbound request");  // waits for the peer
    // From here to release() there must be no early return: a permit not handed back would keep
    // its place among the running requests, and a lost trial would keep its slot.
    auto permit = breaker_->acquire();
    if (!permit) return wrap(context, permit.message());
    // The lease lasts until raw() returns, which keeps the handle from other requests during the
    // transfer.
    auto handle = handles_->acquire();
    auto answer = perform_transfer(request, handle.get());
    // Only a failed exchange counts against the peer; an error status is an answer.
    breaker_->release(*permit, answer.ok());
    if (!answer) return wrap(context, answer.message());
    // Checked after the release, so a 500 has already been recorded as a success of the exchange.
    if (answer->status >= 400)
        return make_error("incorrect http status:" + std::to_string(answer->status) + " " + context);
    return std::move(answer->body);
}

}  // namespace jox::outbound
