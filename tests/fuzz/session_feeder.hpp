#pragma once
// Feeds bytes to one protocol session of the listener, as a peer would send them, over a local socket
// pair instead of a network connection: the session reads the bytes, answers, and ends when the peer's
// side is shut. Handlers describe the request they got.
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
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

enum class Protocol { http1, http2 };

class SessionFeeder {
public:
    SessionFeeder() : workers_(2, 64), work_(io_.get_executor()) {
        net::ServerOptions options;
        options.max_body_bytes = 1 << 20;
        auto counted = [this](net::Request& request) {
            ++handlers_running_;
            auto answer = describe(request);
            --handlers_running_;
            return answer;
        };
        context_ = std::make_shared<net::SessionContext>(net::SessionContext{std::move(options), counted, &workers_});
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
            if (protocol == Protocol::http1) net::start_http1(std::move(socket), context, {});
            else net::start_http2(std::move(socket), context, std::string(kPreface));
        });
        exchange(fds[1], strand, data, size);
        ::close(fds[1]);
    }

private:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

    static constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    static constexpr int kMostSettlingRounds = 100000;

    static net::Response describe(net::Request& request) {
        net::Response response;
        response.headers.add("X-Method", request.method);
        response.body = request.target + "\n" + std::to_string(request.body.size());
        return response;
    }

    // Writes every byte while reading (and dropping) the answers, waits until the session has settled,
    // then shuts the sending side and reads until the session closes its end. A session drops what a
    // leaving peer still has in work, so shutting any earlier would hide the requests after the first.
    void exchange(int fd, const Strand& strand, const std::uint8_t* data, std::size_t size) {
        std::size_t sent = 0;
        bool shut = false;
        int settled_rounds = 0;
        char sink[16384];
        for (int round = 0;; ++round) {
            if (sent == size && !shut) {
                settled_rounds = session_settled(fd, strand) ? settled_rounds + 1 : 0;
                if (settled_rounds == 2 || round > kMostSettlingRounds) {
                    ::shutdown(fd, SHUT_WR);
                    shut = true;
                }
            }
            bool settling = sent == size && !shut;
            pollfd watch{fd, static_cast<short>(POLLIN | (sent < size ? POLLOUT : 0)), 0};
            if (::poll(&watch, 1, settling ? 0 : -1) < 0) return;
            if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
            }
            if (sent < size && (watch.revents & POLLOUT)) {
                ssize_t n = ::send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) return;
                if (n > 0) sent += static_cast<std::size_t>(n);
            }
        }
    }

    // The session has read every byte sent, ran everything queued on its strand, and has no request
    // waiting for a worker or in a handler.
    bool session_settled(int fd, const Strand& strand) {
        auto idle = [&] {
            int unread = 0;
            if (::ioctl(fd, SIOCOUTQ, &unread) != 0) return true;  // cannot tell: do not wait
            return unread == 0 && workers_.queued() == 0 && handlers_running_ == 0;
        };
        if (!idle()) return false;
        std::promise<void> ran;
        boost::asio::post(strand, [&ran] { ran.set_value(); });
        ran.get_future().wait();
        return idle();
    }

    boost::asio::io_context io_;
    std::atomic<int> handlers_running_{0};
    net::WorkerPool workers_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::shared_ptr<net::SessionContext> context_;
    std::thread thread_;
};

}  // namespace jox::fuzz
