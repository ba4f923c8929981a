#pragma once
// A tiny HTTP/1.1 server on a loopback port chosen by the system, for client tests: each connection
// carries one request, answered by a test-supplied function (which may delay, fail or drop it).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace jox::test {

struct StubRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

struct StubAnswer {
    StubAnswer() = default;
    StubAnswer(int status_code, std::string body_text, std::vector<std::pair<std::string, std::string>> extra = {})
        : status(status_code), body(std::move(body_text)), headers(std::move(extra)) {}

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    bool drop = false;  // close the connection without answering
};

class StubHttpServer {
public:
    using Handler = std::function<StubAnswer(const StubRequest&)>;

    // With `keep_alive`, a connection carries requests until the client closes it.
    explicit StubHttpServer(Handler handler, bool keep_alive = false);
    ~StubHttpServer();
    StubHttpServer(const StubHttpServer&) = delete;
    StubHttpServer& operator=(const StubHttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<StubRequest> requests() const;
    std::size_t connections() const { return connections_.load(); }

private:
    void accept_loop();
    void serve(int fd);

    Handler handler_;
    bool keep_alive_ = false;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex mutex_;
    std::vector<StubRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A loopback port on which nothing listens (bound, then released).
uint16_t unused_port();

}  // namespace jox::test
