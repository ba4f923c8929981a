// Tells an HTTP/2 connection (prior knowledge) from an HTTP/1.1 one by its first bytes.
#include <array>
#include <string_view>

#include <boost/asio/buffer.hpp>

#include "net/sessions.hpp"

namespace jox::net {
namespace {

constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

class ProtocolSniffer : public std::enable_shared_from_this<ProtocolSniffer> {
public:
    ProtocolSniffer(Socket socket, ContextPtr context) : socket_(std::move(socket)), context_(std::move(context)) {}

    void read_more() {
        socket_.async_read_some(boost::asio::buffer(chunk_.data(), kClientPreface.size() - seen_.size()),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
                                    self->on_read(error, n);
                                });
    }

private:
    void on_read(boost::system::error_code error, std::size_t n) {
        if (error) return;  // closed before saying anything
        seen_.append(chunk_.data(), n);
        if (!kClientPreface.starts_with(seen_)) return start_http1(std::move(socket_), context_, std::move(seen_));
        if (seen_.size() == kClientPreface.size())
            return start_http2(std::move(socket_), context_, std::move(seen_));
        read_more();
    }

    Socket socket_;
    ContextPtr context_;
    std::array<char, kClientPreface.size()> chunk_{};
    std::string seen_;
};

}  // namespace

void start_connection(Socket socket, ContextPtr context) {
    std::make_shared<ProtocolSniffer>(std::move(socket), std::move(context))->read_more();
}

}  // namespace jox::net
