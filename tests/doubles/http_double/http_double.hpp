#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for the loopback stand-ins of
// outside services. Each connection is served on its own thread by the route function, request after
// request while the client keeps it open.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jox::test {

struct HttpExchange {
    std::string method;
    std::string target;
    std::string content_type;
    std::string body;
};

struct HttpReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    // Held back this long before answering (a slow peer); cut short when the server stops.
    std::chrono::milliseconds delay{0};
};

using HttpRoute = std::function<HttpReply(const HttpExchange&)>;

class HttpDouble {
public:
    explicit HttpDouble(HttpRoute route);
    ~HttpDouble();
    HttpDouble(const HttpDouble&) = delete;
    HttpDouble& operator=(const HttpDouble&) = delete;

    uint16_t port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:<port>"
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
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
    std::thread acceptor_thread_;
    std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> finished_;  // workers done serving, joined by the next accept
};

}  // namespace jox::test
