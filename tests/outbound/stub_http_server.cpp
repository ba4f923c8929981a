/*
 * Implements a small threaded HTTP server. The constructor is listening before it starts the
 * accept thread, so the port is usable as soon as it returns. Each accepted socket gets its own
 * worker, which reads a request, records it, asks the handler for an answer and sends it. The stop
 * flag ends the loops, and the mutex guards the recorded requests and the worker list.
 */
#include "outbound/stub_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <stdexcept>

namespace jox::test {
namespace {

// Binding to port 0 makes the system pick a free port, which getsockname then reports in network
// byte order. The caller owns the returned descriptor.
int bind_loopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Reads some bytes; a receive time-out only wakes the loop to look at the stop flag.
ssize_t receive(int fd, char* buf, size_t size, const std::atomic<bool>& stopping) {
    while (true) {
        ssize_t n = ::recv(fd, buf, size, 0);
        // Returns on data, end of stream (0) or a real error. Once stopping is set, a time-out
        // returns too, as -1.
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || stopping) return n;
    }
}

// False means that the connection ended, failed or was stopped before a whole request had arrived.
bool read_request(int fd, StubRequest& out, const std::atomic<bool>& stopping) {
    std::string data;
    char buf[4096];
    std::size_t header_end;
    // Searches all the data each time, because the blank line may be split between two reads.
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = receive(fd, buf, sizeof buf, stopping);
        if (n <= 0) return false;
        data.append(buf, static_cast<std::size_t>(n));
    }
    std::string head = data.substr(0, header_end);
    // A read can run past the headers; those bytes are the start of the body.
    out.body = data.substr(header_end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    auto sp1 = first.find(' ');
    auto sp2 = first.find(' ', sp1 + 1);
    out.method = first.substr(0, sp1);
    // For "GET /v1/info?x=1 HTTP/1.1" the spaces are at 3 and 16, so this takes 12 characters from
    // position 4.
    out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        auto end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            out.headers[lower(line.substr(0, colon))] = value;
        }
        // After the last line this lies beyond the end of head, which ends the loop.
        pos = end + 2;
    }
    std::size_t length = out.headers.count("content-length") ? std::stoul(out.headers["content-length"]) : 0;
    while (out.body.size() < length) {
        ssize_t n = receive(fd, buf, sizeof buf, stopping);
        if (n <= 0) return false;
        out.body.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // Without MSG_NOSIGNAL, a client that has hung up would raise SIGPIPE and by default end
        // the test process.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

StubHttpServer::StubHttpServer(Handler handler, bool keep_alive) : handler_(std::move(handler)), keep_alive_(keep_alive) {
    listen_fd_ = bind_loopback(port_);
    ::listen(listen_fd_, 64);
    acceptor_ = std::thread([this] { accept_loop(); });
}

StubHttpServer::~StubHttpServer() {
    stopping_ = true;
    // Joined first, so that no worker can be added after the list is taken below.
    acceptor_.join();
    ::close(listen_fd_);
    // The workers are joined without holding the lock, because a worker needs it to record a
    // request and would otherwise deadlock.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

std::vector<StubRequest> StubHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void StubHttpServer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit lets the loop notice the stop flag when no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void StubHttpServer::serve(int fd) {
    timeval tv{0, 200000};  // lets a kept connection notice the server stopping
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    StubRequest request;
    while (!stopping_ && read_request(fd, request, stopping_)) {
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so dropped and delayed requests show up too.
            requests_.push_back(request);
        }
        // Called outside the lock, so workers can run the handler at the same time; any state it
        // shares must allow that.
        StubAnswer answer = handler_(request);
        auto until = std::chrono::steady_clock::now() + answer.delay;
        // Waits in short steps so that the destructor need not sit out a long delay.
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!answer.drop && !stopping_) {
            std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Stub\r\n";
            for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
            out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
            out += keep_alive_ ? "\r\n" : "Connection: close\r\n\r\n";
            out += answer.body;
            send_all(fd, out);
        }
        if (!keep_alive_ || answer.drop) break;
        // Parsing only adds headers, so old ones would otherwise show up in the next request.
        request = StubRequest{};
    }
    ::close(fd);
}

uint16_t unused_port() {
    uint16_t port = 0;
    int fd = bind_loopback(port);
    ::close(fd);
    return port;
}

}  // namespace jox::test
