#pragma once
// A one-answer-per-connection HTTPS server on a loopback port, with a self-signed certificate made for
// the test (its PEM file is there for a client that is told to trust it).
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace jox::test {

class StubTlsServer {
public:
    // `body` is the answer to every request (status 200).
    explicit StubTlsServer(std::string body);
    ~StubTlsServer();
    StubTlsServer(const StubTlsServer&) = delete;
    StubTlsServer& operator=(const StubTlsServer&) = delete;

    bool ready() const { return ctx_ != nullptr; }
    uint16_t port() const { return port_; }
    const std::string& cert_file() const { return cert_file_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve();

    std::string body_;
    std::string dir_;
    std::string cert_file_;
    void* ctx_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace jox::test
