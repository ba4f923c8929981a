#pragma once
// The one TCP listener of the process: HTTP/1.1 (keep-alive, pipelining), HTTP/2 with prior knowledge
// and the h2c upgrade, all cleartext, on one port. Every request goes to one Handler, which runs on a
// worker pool so that a slow handler never holds up the network threads; a request that never waits
// may be answered on the network thread that read it instead (ServerOptions::inline_answer).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/result.hpp"
#include "net/http_message.hpp"
#include "net/memory_budget.hpp"

namespace jox::net {

// Looks at an HTTP/2 request whose body is still arriving (headers complete, `request.body` holds what
// came so far). An answer ends the request early: the rest of its body is dropped and the handler is
// not called. Runs on a network thread, so it must be quick and must not block.
using EarlyAnswer = std::function<std::optional<Response>(const Request& request)>;

// The answer of a request the listener refuses itself: 400, 408, 413, 431 and 501 with their reason
// phrase as `text`, and 503 "Service Unavailable" when the worker queue is full or the connection has
// too many requests in work. The layers above give it their own form (the API's envelope, a gRPC
// status); plain text otherwise. `request` holds what is known: for an HTTP/1.1 header block that could
// not be read, only the method and target of its request line. Runs on a network thread.
using RefusalAnswer = std::function<Response(const Request& request, int status, std::string_view text)>;

// The largest body a request may send, decided from its headers (route, content type). Runs on a
// network thread once the headers are complete.
using BodyLimit = std::function<std::size_t(const Request& request)>;

// When a request must be answered at the latest, and the answer it then gets (a client's own time-out,
// as gRPC sends one); nothing for a request without one. Once that time passes, a request still waiting
// for a worker never runs and a running handler's answer is dropped. Runs on a network thread when the
// request is complete; HTTP/2 only.
struct RequestDeadline {
    std::chrono::steady_clock::time_point at;
    Response answer;
};
using DeadlineOf = std::function<std::optional<RequestDeadline>(const Request& request)>;

inline constexpr std::size_t kDefaultHeaderBudget = 64u << 20;
inline constexpr std::size_t kDefaultBodyBudget = 64u << 20;

// The listener's own form of a refusal: plain text, and a Retry-After of one second on 503.
Response plain_refusal(int status, std::string_view text);

struct ServerOptions {
    std::string host = "0.0.0.0";
    unsigned short port = 0;       // 0: the system picks one (tests)
    unsigned io_threads = 2;       // network threads, each with its own event loop and connections
    unsigned worker_threads = 16;  // handlers block on database/chain calls
    std::size_t max_header_bytes = 1 << 20;
    std::size_t max_body_bytes = 64u << 20;  // multipart uploads up to 32 MiB must fit
    unsigned max_concurrent_streams = 250;   // per HTTP/2 connection
    EarlyAnswer early_answer;                // optional; HTTP/2 only
    DeadlineOf deadline;                     // optional; HTTP/2 only
    InlineAnswer inline_answer;              // optional; every request goes to a worker otherwise

    // Admission: requests waiting for a worker, and HTTP/2 requests of one connection in work at once.
    std::size_t max_queued_requests = 1024;
    unsigned max_streams_in_work = 32;
    RefusalAnswer refusal_answer;  // optional; plain_refusal otherwise
    BodyLimit body_limit;          // optional; max_body_bytes otherwise, never above it
    // Request bodies one HTTP/2 connection may hold at once; past it the peer's window stays shut.
    std::size_t connection_body_budget = 64u << 20;
    // Request headers: the process-wide budget (the listener makes one of kDefaultHeaderBudget when none
    // is given) and the most of it one connection may hold. A request whose headers find no room is
    // answered 503 and not read further.
    std::shared_ptr<HeaderBudget> header_budget;
    std::size_t connection_header_share = 4u << 20;
    // Request bodies in flight, over HTTP/1.1 and HTTP/2 alike: the process-wide budget (the listener makes
    // one of kDefaultBodyBudget when none is given). A body is held from its first byte until its answer
    // is written; a request whose body finds no room is answered 503 and not read further.
    std::shared_ptr<BodyBudget> body_budget;

    // Time-outs: the whole header block of a request (from its first byte), a quiet connection between
    // requests (HTTP/1.1 keep-alive, HTTP/2 with no stream open), and the whole body of a request.
    std::chrono::milliseconds header_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(75);
    std::chrono::milliseconds body_timeout = std::chrono::seconds(60);
};

class Server {
public:
    Server(ServerOptions options, Handler handler);
    ~Server();  // stops and joins
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Call listen() first; run() and start() serve what it bound.
    Result<unsigned short> listen();  // bind + listen; answers the bound port
    void run();                       // serve on the calling thread + io threads until stop()
    void start();                     // serve on background threads (tests)
    void stop();                      // safe from any thread; handlers still running are waited for by ~Server

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace jox::net
