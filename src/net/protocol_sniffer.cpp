// Tells an HTTP/2 connection (prior knowledge) from an HTTP/1.x one by its first bytes. A connection
// whose first line is a request line naming another version than HTTP/1.0 or HTTP/1.1, and is not the
// HTTP/2 preface, is closed without an answer: it speaks no protocol this listener serves (an invalid
// HTTP/2 preface among them). Other malformed first lines get the HTTP/1.1 session's 400.
#include <array>
#include <optional>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/sessions.hpp"

namespace jox::net {
namespace {

constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::size_t kSniffChunk = 4096;

enum class FirstBytes { need_more, http2, http1, unknown };

// The version part of the first line when it has the three parts of a request line ("GET / HTTP/1.1");
// blank lines before it are skipped, as HTTP/1.1 allows. An empty view for a line of another shape (a
// malformed request, answered by the HTTP/1.1 session); nothing while the line is not complete.
std::optional<std::string_view> first_line_version(std::string_view seen) {
    while (seen.starts_with("\r\n") || seen.starts_with("\n")) seen.remove_prefix(seen.starts_with("\r") ? 2 : 1);
    auto end = seen.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = seen.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto first_blank = line.find(' ');
    auto last_blank = line.rfind(' ');
    if (first_blank == std::string_view::npos || first_blank == 0 || last_blank == first_blank ||
        last_blank == first_blank + 1 || line.find(' ', first_blank + 1) != last_blank)
        return std::string_view();
    return line.substr(last_blank + 1);
}

FirstBytes classify(std::string_view seen, std::size_t line_limit) {
    if (seen.starts_with(kClientPreface)) return FirstBytes::http2;
    if (kClientPreface.starts_with(seen)) return FirstBytes::need_more;
    auto version = first_line_version(seen);
    if (!version) return seen.size() >= line_limit ? FirstBytes::http1 : FirstBytes::need_more;  // too long: its 4xx
    bool other_protocol = !version->empty() && *version != "HTTP/1.1" && *version != "HTTP/1.0";
    return other_protocol ? FirstBytes::unknown : FirstBytes::http1;
}

class ProtocolSniffer : public std::enable_shared_from_this<ProtocolSniffer> {
public:
    ProtocolSniffer(Socket socket, ContextPtr context)
        : socket_(std::move(socket)),
          context_(std::move(context)),
          timer_(socket_.get_executor()),
          headers_(context_->options.header_budget, context_->options.connection_header_share, kOwnHeaderBytes) {}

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
        socket_.async_read_some(
            boost::asio::buffer(chunk_.data(), chunk_.size()),
            [self = shared_from_this()](boost::system::error_code error, std::size_t n) { self->on_read(error, n); });
    }

    void on_read(boost::system::error_code error, std::size_t n) {
        if (error) return close();  // closed or reset before saying anything, or silent for too long
        seen_.append(chunk_.data(), n);
        if (!headers_.hold(seen_.capacity())) return close();  // a long first line, with no room left for it
        const FirstBytes kind = classify(seen_, context_->options.max_header_bytes);
        if (kind == FirstBytes::need_more) return read_more();
        timer_.cancel();
        if (!socket_.is_open()) return;  // the time-out fired while this read completed
        switch (kind) {
            case FirstBytes::http2: return start_http2(std::move(socket_), context_, std::move(seen_));
            case FirstBytes::http1: return start_http1(std::move(socket_), context_, std::move(seen_));
            case FirstBytes::unknown:
            case FirstBytes::need_more: return close();
        }
    }

    // The descriptor goes at once, and the time-out with it (its wait holds the connection).
    void close() {
        timer_.cancel();
        boost::system::error_code ignored;
        socket_.shutdown(Socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    Socket socket_;
    ContextPtr context_;
    boost::asio::steady_timer timer_;
    std::array<char, kSniffChunk> chunk_{};
    std::string seen_;
    MemoryAccount headers_;  // what seen_ holds, against the header budget
};

}  // namespace

void start_connection(Socket socket, ContextPtr context) {
    std::make_shared<ProtocolSniffer>(std::move(socket), std::move(context))->start();
}

}  // namespace jox::net
