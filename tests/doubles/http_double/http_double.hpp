#pragma once
// The one small HTTP/1.1 server of the tests, on 127.0.0.1 (port chosen by the system): the loopback
// stand-ins of outside services and the outbound client's tests use it. Each connection is served on its
// own thread by the route function, request after request while the client keeps it open (or one request
// per connection when asked). Every request is recorded.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace jox::test {

struct HttpExchange {
    std::string method;
    std::string target;
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

struct HttpReply {
    HttpReply() = default;
    HttpReply(int status_code, std::string type, std::string body_text = {}, std::chrono::milliseconds wait = {})
        : status(status_code), content_type(std::move(type)), body(std::move(body_text)), delay(wait) {}

    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    // Held back this long before answering (a slow peer); cut short when the server stops.
    std::chrono::milliseconds delay{0};
    std::vector<std::pair<std::string, std::string>> headers;  // sent after Content-Type
    bool drop = false;                                         // close the connection without answering
};

// A reply with no Content-Type of its own (an empty `content_type` sends none).
HttpReply bare_reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {});

using HttpRoute = std::function<HttpReply(const HttpExchange&)>;

// Whether a connection carries requests while the client keeps it open, or one request and is closed.
enum class ConnectionUse { keep_alive, one_request };

class HttpDouble {
public:
    explicit HttpDouble(HttpRoute route, ConnectionUse use = ConnectionUse::keep_alive);
    ~HttpDouble();
    HttpDouble(const HttpDouble&) = delete;
    HttpDouble& operator=(const HttpDouble&) = delete;

    uint16_t port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:<port>"
    std::string url(const std::string& path) const { return base_url() + path; }
    std::vector<HttpExchange> requests() const;
    std::size_t connections() const;
    void stop();
    // An outage: stops serving and closes the listening socket, so that connections are refused.
    void take_down();
    // Listens again on the same port after take_down().
    void bring_back();

private:
    struct Impl;
    void listen_on(uint16_t port);
    void accept_loop();
    void serve(std::shared_ptr<void> socket);
    void wait_delay(std::chrono::milliseconds delay);
    std::vector<std::thread> take_finished_workers();  // with mutex_ held

    HttpRoute route_;
    ConnectionUse use_;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
    std::thread acceptor_thread_;
    mutable std::mutex mutex_;
    std::vector<HttpExchange> requests_;
    std::size_t connections_ = 0;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> finished_;  // workers done serving, joined by the next accept
};

// A loopback port on which nothing listens (bound, then released).
uint16_t unused_port();

}  // namespace jox::test
