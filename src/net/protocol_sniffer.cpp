// Tells an HTTP/2 connection (prior knowledge) from an HTTP/1.1 one by its first bytes.
#include <array>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/sessions.hpp"

namespace jox::net {
namespace {

constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

class ProtocolSniffer : public std::enable_shared_from_this<ProtocolSniffer> {
public:
    ProtocolSniffer(Socket socket, ContextPtr context)
        : socket_(std::move(socket)), context_(std::move(context)), timer_(socket_.get_executor()) {}

    // A connection that says nothing is closed once the header time-out has passed.
    void start() {
        timer_.expires_after(context_->options.header_timeout);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (error) return;  // cancelled: the connection spoke in time
            boost::system::error_code ignored;
            self->socket_.close(ignored);
        });
        read_more();
    }

private:
    void read_more() {
        socket_.async_read_some(boost::asio::buffer(chunk_.data(), kClientPreface.size() - seen_.size()),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
                                    self->on_read(error, n);
                                });
    }

    void on_read(boost::system::error_code error, std::size_t n) {
        if (error) return;  // closed before saying anything, or silent for too long
        seen_.append(chunk_.data(), n);
        bool http1 = !kClientPreface.starts_with(seen_);
        if (!http1 && seen_.size() < kClientPreface.size()) return read_more();
        timer_.cancel();
        if (!socket_.is_open()) return;  // the time-out fired while this read completed
        if (http1) return start_http1(std::move(socket_), context_, std::move(seen_));
        start_http2(std::move(socket_), context_, std::move(seen_));
    }

    Socket socket_;
    ContextPtr context_;
    boost::asio::steady_timer timer_;
    std::array<char, kClientPreface.size()> chunk_{};
    std::string seen_;
};

}  // namespace

void start_connection(Socket socket, ContextPtr context) {
    std::make_shared<ProtocolSniffer>(std::move(socket), std::move(context))->start();
}

}  // namespace jox::net
