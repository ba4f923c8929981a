#pragma once
// The configurable outbound HTTP client: per-URL and per-host time-outs from config.json's
// httpCliConfig, a fixed set of request headers, a circuit breaker per client, verified certificates,
// bounded answers, a status of 400 or more reported as an error, and JSON decoding of answers.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "frame/json.hpp"
#include "frame/result.hpp"
#include "miner.pb.h"
#include "outbound/circuit_breaker.hpp"
#include "outbound/handle_pool.hpp"
#include "outbound/http_transfer.hpp"
#include "outbound/timeout_table.hpp"

namespace jox::outbound {

struct RequestParams {
    // Content type of a POST body ("application/graphql" for indexer queries); a GET sends none.
    std::string content_type = "application/json";
    // Body of a POST, sent as is (already encoded for its content type); ignored by GET.
    std::string data;
    // Address of the client on whose behalf the request is made; sent as "x1-remote_ip" when set.
    std::string real_ip;
    // The caller's own deadline; the request never runs past it.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct ClientOptions {
    std::size_t max_body_bytes = 32u << 20;  // a longer answer is an error, not a memory hazard
    std::string ca_file;                     // extra trust roots (tests); empty: the system's
    CircuitBreaker::Clock breaker_clock;     // tests drive the breaker's sleep window
};

// The breaker settings that a client builds from circuitConfig (unset values keep the defaults).
BreakerSettings breaker_settings_from(const proto::CircuitConfig& config);

class Client {
public:
    // Builds the client; a zero default time-out leaves it unusable: every call answers
    // "must config http timeout" (see create()).
    explicit Client(const proto::ZConfig& config, ClientOptions options = {});
    // As the constructor, but answers the configuration error instead of an unusable client.
    static Result<Client> create(const proto::ZConfig& config, ClientOptions options = {});
    // As create(), with the settings of config.json read now.
    static Result<Client> from_config_file(ClientOptions options = {});

    Result<std::string> get(const std::string& uri, const RequestParams& params = {});
    Result<std::string> post(const std::string& uri, const RequestParams& params);
    Result<SortedJson> get_json(const std::string& uri, const RequestParams& params = {});
    Result<SortedJson> post_json(const std::string& uri, const RequestParams& params);

    // Configuration error of the constructor, if any.
    Status status() const { return init_; }
    CircuitBreaker::State breaker_state() const { return breaker_->state(); }

private:
    enum class Method { get, post };
    Result<std::string> raw(Method method, const std::string& uri, const RequestParams& params);
    Result<SortedJson> decode(Method method, const std::string& uri, const RequestParams& params);
    // The exchange to perform: this client's headers and limits around the caller's request.
    TransferRequest make_transfer(bool post, const std::string& uri, const RequestParams& params,
                                  std::chrono::microseconds effective) const;

    Status init_;
    std::shared_ptr<const TimeoutTable> timeouts_;
    std::chrono::seconds keep_alive_{0};
    ClientOptions options_;
    // Shared by copies of this client: one breaker and one set of kept connections per constructed client.
    std::shared_ptr<CircuitBreaker> breaker_;
    std::shared_ptr<HandlePool> handles_;
};

}  // namespace jox::outbound
