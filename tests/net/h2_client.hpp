#pragma once
// A blocking HTTP/2 client over libnghttp2 for the listener tests: it sends exactly the frames a test
// asks for (requests, bodies that stop half-way, RST_STREAM, PING) and records what comes back.
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <nghttp2/nghttp2.h>

namespace jox::net::testing {

class H2Client {
public:
    struct StreamResult {
        int status = 0;
        std::map<std::string, std::string> headers;  // answer headers and trailers
        std::string body;
        bool closed = false;
        std::uint32_t close_code = 0;
    };

    // `settings`: what the client's SETTINGS frame announces (none: the defaults). With `own_windows` the
    // client opens its windows only when a test says so (open_window), not as it takes answers.
    explicit H2Client(unsigned short port, std::vector<nghttp2_settings_entry> settings = {}, bool own_windows = false)
        : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Client::on_header);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Client::on_data);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Client::on_close);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &H2Client::on_frame);
        // Header blocks are sent as a test builds them, however large they decode.
        nghttp2_option* option = nullptr;
        nghttp2_option_new(&option);
        nghttp2_option_set_max_send_header_block_length(option, 64u << 20);
        if (own_windows) nghttp2_option_set_no_auto_window_update(option, 1);
        nghttp2_session_client_new2(&session_, callbacks, this, option);
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
        send();
    }
    ~H2Client() { nghttp2_session_del(session_); }
    H2Client(const H2Client&) = delete;
    H2Client& operator=(const H2Client&) = delete;

    // A request; `body_bytes` of 'x' follow (none: the HEADERS frame ends the stream). With `end` false
    // the body stops after what the windows let through and the stream stays open.
    std::int32_t request(const std::string& method, const std::string& path,
                         std::vector<std::pair<std::string, std::string>> extra = {}, std::size_t body_bytes = 0,
                         bool end = true) {
        std::vector<std::pair<std::string, std::string>> fields{
            {":method", method}, {":scheme", "http"}, {":authority", "127.0.0.1"}, {":path", path}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        std::vector<nghttp2_nv> nva;
        for (auto& [name, value] : fields)
            nva.push_back({reinterpret_cast<std::uint8_t*>(name.data()), reinterpret_cast<std::uint8_t*>(value.data()),
                           name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
        std::int32_t id;
        if (body_bytes == 0 && end) {
            id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), nullptr, nullptr);
        } else {
            nghttp2_data_provider provider{};
            provider.read_callback = &H2Client::read_body;
            id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), &provider, nullptr);
            uploads_[id] = Upload{body_bytes, end};
        }
        send();
        return id;
    }

    // A WINDOW_UPDATE of `bytes` for a stream (0: the connection).
    void open_window(std::int32_t id, std::int32_t bytes) {
        nghttp2_submit_window_update(session_, NGHTTP2_FLAG_NONE, id, bytes);
        send();
    }

    void reset(std::int32_t id) {
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
        send();
    }

    // A PING, then reads until its ACK: the server has taken every frame sent before it.
    void ping_and_wait() {
        std::uint64_t pings = ping_acks_;
        nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
        send();
        pump_until([&] { return ping_acks_ > pings; });
    }

    // Reads and answers frames until `done` holds or the connection ends; false when it ended first.
    bool pump_until(const std::function<bool()>& done) {
        while (!done()) {
            if (closed_) return false;
            read_once();
        }
        return true;
    }

    // Reads and answers what arrives for `wait`; false once the connection has ended.
    bool pump_for(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!closed_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd watch{socket_.native_handle(), POLLIN, 0};
            if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
            read_once();
        }
        return !closed_;
    }

    bool wait_closed(std::int32_t id) {
        return pump_until([&] { return streams_[id].closed; });
    }

    // Reads until the server ends the connection.
    void wait_connection_end() {
        pump_until([] { return false; });
    }

    StreamResult& stream(std::int32_t id) { return streams_[id]; }
    std::uint32_t server_setting(nghttp2_settings_id id) const {
        return nghttp2_session_get_remote_settings(session_, id);
    }
    std::size_t body_bytes_sent() const { return body_sent_; }
    bool goaway_received() const { return goaway_; }
    bool connection_ended() const { return closed_; }

    // Bytes sent as they are, after what the session has queued (for framing faults).
    void send_raw(const std::string& bytes) {
        send();
        boost::system::error_code ignored;
        boost::asio::write(socket_, boost::asio::buffer(bytes), ignored);
    }

private:
    struct Upload {
        std::size_t remaining = 0;
        bool end = true;
    };

    void read_once() {
        std::array<char, 16384> chunk{};
        boost::system::error_code error;
        std::size_t n = socket_.read_some(boost::asio::buffer(chunk), error);
        if (error) {
            closed_ = true;
            return;
        }
        if (nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(chunk.data()), n) < 0)
            closed_ = true;
        send();
    }

    void send() {
        for (;;) {
            const std::uint8_t* data = nullptr;
            auto n = nghttp2_session_mem_send(session_, &data);
            if (n <= 0) return;
            boost::system::error_code error;
            boost::asio::write(socket_, boost::asio::buffer(data, static_cast<std::size_t>(n)), error);
            if (error) {
                closed_ = true;
                return;
            }
        }
    }

    static H2Client& self(void* user_data) { return *static_cast<H2Client*>(user_data); }

    static ssize_t read_body(nghttp2_session*, std::int32_t id, std::uint8_t* buffer, std::size_t length,
                             std::uint32_t* flags, nghttp2_data_source*, void* user_data) {
        auto& me = self(user_data);
        auto& upload = me.uploads_[id];
        std::size_t n = std::min(length, upload.remaining);
        std::fill_n(buffer, n, static_cast<std::uint8_t>('x'));
        upload.remaining -= n;
        me.body_sent_ += n;
        if (upload.remaining == 0) {
            if (upload.end) *flags |= NGHTTP2_DATA_FLAG_EOF;
            else if (n == 0) return NGHTTP2_ERR_DEFERRED;
        }
        return static_cast<ssize_t>(n);
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_size,
                         const std::uint8_t* value, std::size_t value_size, std::uint8_t, void* user_data) {
        auto& result = self(user_data).streams_[frame->hd.stream_id];
        std::string key(reinterpret_cast<const char*>(name), name_size);
        std::string text(reinterpret_cast<const char*>(value), value_size);
        if (key == ":status") result.status = std::stoi(text);
        result.headers[key] = text;
        return 0;
    }

    static int on_data(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t size,
                       void* user_data) {
        self(user_data).streams_[id].body.append(reinterpret_cast<const char*>(data), size);
        return 0;
    }

    static int on_close(nghttp2_session*, std::int32_t id, std::uint32_t code, void* user_data) {
        auto& result = self(user_data).streams_[id];
        result.closed = true;
        result.close_code = code;
        return 0;
    }

    static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        auto& me = self(user_data);
        if (frame->hd.type == NGHTTP2_PING && (frame->hd.flags & NGHTTP2_FLAG_ACK)) ++me.ping_acks_;
        if (frame->hd.type == NGHTTP2_GOAWAY) me.goaway_ = true;
        return 0;
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    nghttp2_session* session_ = nullptr;
    std::map<std::int32_t, StreamResult> streams_;
    std::map<std::int32_t, Upload> uploads_;
    std::uint64_t ping_acks_ = 0;
    std::size_t body_sent_ = 0;
    bool goaway_ = false;
    bool closed_ = false;
};

}  // namespace jox::net::testing
