#pragma once
// Feeds bytes to one protocol session of the listener, as a peer would send them, over a local socket
// pair instead of a network connection: the session reads the bytes, answers, and ends when the peer's
// side is shut. Handlers describe the request they got.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "net/sessions.hpp"

namespace jox::fuzz {

enum class Protocol { kHttp1, kHttp2 };

class SessionFeeder {
public:
    SessionFeeder() : workers_(2, 64), work_(io_.get_executor()) {
        net::ServerOptions options;
        options.max_body_bytes = 1 << 20;
        context_ = std::make_shared<net::SessionContext>(net::SessionContext{std::move(options), &describe, &workers_});
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SessionFeeder() {
        work_.reset();
        io_.stop();
        thread_.join();
    }

    void feed(Protocol protocol, const std::uint8_t* data, std::size_t size) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        auto strand = boost::asio::make_strand(io_);
        net::Socket socket(strand);
        boost::system::error_code error;
        socket.assign(boost::asio::ip::tcp::v4(), fds[0], error);
        if (error) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        boost::asio::post(strand, [socket = std::move(socket), context = context_, protocol]() mutable {
            if (protocol == Protocol::kHttp1) net::start_http1(std::move(socket), context, {});
            else net::start_http2(std::move(socket), context, std::string(kPreface));
        });
        exchange(fds[1], data, size);
        ::close(fds[1]);
    }

private:
    static constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

    static net::Response describe(net::Request& request) {
        net::Response response;
        response.headers.add("X-Method", request.method);
        response.body = request.target + "\n" + std::to_string(request.body.size());
        return response;
    }

    // Writes every byte while reading (and dropping) the answers, then shuts the sending side and
    // reads until the session closes its end.
    static void exchange(int fd, const std::uint8_t* data, std::size_t size) {
        std::size_t sent = 0;
        bool shut = false;
        char sink[16384];
        for (;;) {
            if (sent == size && !shut) {
                ::shutdown(fd, SHUT_WR);
                shut = true;
            }
            pollfd watch{fd, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
            if (::poll(&watch, 1, -1) < 0) return;
            if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
            }
            if (!shut && (watch.revents & POLLOUT)) {
                ssize_t n = ::send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) return;
                if (n > 0) sent += static_cast<std::size_t>(n);
            }
        }
    }

    boost::asio::io_context io_;
    net::WorkerPool workers_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::shared_ptr<net::SessionContext> context_;
    std::thread thread_;
};

}  // namespace jox::fuzz
