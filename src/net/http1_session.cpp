// HTTP/1.1 connection: reads one request at a time (pipelined requests wait in the buffer, so answers
// leave in request order), runs the handler on the worker pool (or answers it on its network thread, when the
// listener's inline answer takes it), writes the answer, and switches to HTTP/2 on an h2c upgrade. While a request
// waits for a worker or its handler runs, the connection keeps reading: a peer that leaves meanwhile is noticed, its
// queued handler never starts and a running one's answer is dropped, as a reset stream's is on HTTP/2.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "frame/utils.hpp"
#include "net/connection_field.hpp"
#include "net/h2c_upgrade.hpp"
#include "net/http1_answer.hpp"
#include "net/sessions.hpp"

namespace jox::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using error_code = boost::system::error_code;

using BeastRequest = http::request<http::string_body>;
using BeastResponse = http::response<http::string_body>;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kSwitching =
    "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n";
constexpr std::size_t kLingerBytes = 1 << 20;  // read and drop at most this much before closing after an error
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kFirstRead = 4096;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kKeptBuffer = 16 * 1024;  // a larger read buffer is given back between requests
// Pipelined bytes read ahead while a handler runs; past this the peer's close is noticed only later.
constexpr std::size_t kWatchedBytes = 64 * 1024;
// Pipelined requests answered on the network thread one after the other before the connection yields its thread.
constexpr unsigned kInlineRun = 16;

bool is_quiet_close(const error_code& error) {
    return error == http::error::end_of_stream || error == http::error::partial_message || error == asio::error::eof ||
           error == asio::error::connection_reset || error == asio::error::operation_aborted ||
           error.category() != http::make_error_code(http::error::end_of_stream).category();
}

// Answers without a body by the rules of HTTP (1xx, 204, 304).
bool status_forbids_body(int status) { return status < 200 || status == 204 || status == 304; }

struct Refusal {
    int status;
    std::string_view text;
};

// Whether a Transfer-Encoding value names a coding other than chunked (which this listener does not
// decode: ignoring it would hand the handler a body it cannot read).
bool has_other_coding(std::string_view value) {
    while (!value.empty()) {
        auto comma = value.find(',');
        auto coding = frame::trim_blanks(value.substr(0, comma));
        if (!coding.empty() && !beast::iequals(coding, "chunked")) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Framing faults that let a request's body be read two ways (request smuggling) or leave its origin
// unclear answer 400; a transfer coding the listener cannot decode answers 501. Either closes the
// connection. Nothing when the header block is sound.
std::optional<Refusal> framing_fault(const BeastRequest& message, bool chunked) {
    std::size_t hosts = 0;
    bool transfer_encoding = false;
    bool other_coding = false;
    bool content_length = false;
    for (const auto& field : message) {
        if (field.name() == http::field::host) ++hosts;
        if (field.name() == http::field::transfer_encoding) {
            transfer_encoding = true;
            other_coding = other_coding || has_other_coding(field.value());
        }
        if (field.name() == http::field::content_length) content_length = true;
    }
    if (transfer_encoding && !chunked) return Refusal{400, "Transfer-Encoding must end with chunked"};
    if (transfer_encoding && content_length) return Refusal{400, "Transfer-Encoding and Content-Length together"};
    if (hosts > 1) return Refusal{400, "more than one Host header"};
    if (hosts == 0 && message.version() >= 11) return Refusal{400, "missing Host header"};
    if (other_coding) return Refusal{501, "Transfer-Encoding other than chunked"};
    return std::nullopt;
}

// Method and target of the request line at the head of `bytes`: what is known of a request whose
// header block could not be read, so that its refusal can take the form of its path.
Request request_line_of(std::string_view bytes) {
    Request request;
    auto line = bytes.substr(0, std::min(bytes.find('\n'), std::size_t{8192}));
    auto first = line.find(' ');
    if (first == std::string_view::npos) return request;
    auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return request;
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    return request;
}

class Http1Session : public std::enable_shared_from_this<Http1Session> {
public:
    Http1Session(Socket socket, ContextPtr context, std::string initial_bytes)
        : stream_(std::move(socket)),
          context_(std::move(context)),
          headers_(context_->options.header_budget, context_->options.connection_header_share, kOwnHeaderBytes),
          bodies_(context_->options.body_budget, kNoShare, kOwnBodyBytes) {
        if (!initial_bytes.empty()) {  // an empty buffer has no storage to copy into
            auto space = buffer_.prepare(initial_bytes.size());
            std::memcpy(space.data(), initial_bytes.data(), initial_bytes.size());
            buffer_.commit(initial_bytes.size());
        }
        auto peer = peer_of(stream_.socket());
        remote_address_ = std::move(peer.address);
        remote_port_ = peer.port;
    }

    void start() {
        guarded([this] { read_next(); });
    }

private:
    // On the connection's network thread. A quiet keep-alive connection waits for its next request's first byte
    // under the idle time-out; from that byte on the whole header block must come within the header one.
    void read_next() {
        release_request();
        // A large request leaves a large buffer: only what it still holds is kept.
        if (buffer_.capacity() > kKeptBuffer && buffer_.size() <= kKeptBuffer) buffer_.shrink_to_fit();
        if (buffer_.size() > 0) return read_header();
        stream_.expires_after(context_->options.idle_timeout);
        stream_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = shared_from_this()](error_code error, std::size_t n) {
                                    if (error) return self->close();
                                    self->buffer_.commit(n);
                                    self->guarded([&] { self->read_header(); });
                                });
    }

    void read_header() {
        parser_.emplace();
        auto header_limit = std::min<std::size_t>(context_->options.max_header_bytes,
                                                  std::numeric_limits<std::uint32_t>::max());
        parser_->header_limit(static_cast<std::uint32_t>(header_limit));
        parser_->body_limit(context_->options.max_body_bytes);
        parser_->eager(false);  // the body waits until the headers are looked at
        parsed_header_bytes_ = 0;
        stream_.expires_after(context_->options.header_timeout);
        parse(Phase::header);
    }

    // What the parser must have before the session goes on: the header block, or the whole request.
    enum class Phase { header, body };

    bool phase_done(Phase phase) const {
        return phase == Phase::header ? parser_->is_header_done() : parser_->is_done();
    }

    // Feeds what the buffer holds to the parser, reading more until the phase is done. The parser is fed
    // here rather than by Beast's read operations: a field too large for Beast's header container throws
    // from inside the parser, and that must end this request with an answer, not the process.
    void parse(Phase phase) {
        if (phase == Phase::body && !make_body_room()) return answer_and_close(503, "Service Unavailable");
        error_code error;
        try {
            while (!phase_done(phase) && buffer_.size() > 0) {
                std::size_t used = parser_->put(buffer_.data(), error);
                buffer_.consume(used);
                if (phase == Phase::header) parsed_header_bytes_ += used;
                if (error || used == 0) break;
            }
        } catch (const std::length_error&) {
            return answer_and_close(431, "Request Header Fields Too Large");
        } catch (const std::exception&) {
            return answer_and_close(400, "Bad Request");
        }
        if (error && error != http::error::need_more) return on_read_error(error);
        if (!phase_done(phase)) return read_more(phase);
        if (phase == Phase::header) return on_header();
        on_request();
    }

    void read_more(Phase phase) {
        auto space = buffer_.prepare(kReadChunk);
        // A header block counts against the header budget as it grows: the buffer, and the fields the
        // parser took from it. With no room left it is not read further.
        if (phase == Phase::header && !headers_.hold(buffer_.capacity() + parsed_header_bytes_))
            return answer_and_close(503, "Service Unavailable");
        stream_.async_read_some(space, [self = shared_from_this(), phase](error_code error, std::size_t n) {
            if (error == asio::error::eof) return self->on_end_of_input();
            if (error) return self->on_read_error(error);
            self->buffer_.commit(n);
            self->guarded([&] { self->parse(phase); });
        });
    }

    // The peer closed its side: a request cut short is dropped quietly, as is a connection between requests.
    void on_end_of_input() {
        if (!parser_->got_some()) return on_read_error(http::error::end_of_stream);
        error_code error;
        parser_->put_eof(error);
        on_read_error(error ? error : http::error::partial_message);
    }

    void on_header() {
        const auto& message = parser_->get();
        request_ = to_request(message);
        if (auto fault = framing_fault(message, parser_->chunked()))
            return answer_and_close(fault->status, fault->text);
        body_limit_ = body_limit_of(*context_, request_);
        const auto declared = parser_->content_length();
        if (declared.value_or(0) > body_limit_) return answer_and_close(413, "Payload Too Large");
        // A declared body is held whole from here (the parser keeps room for all of it).
        if (declared && !bodies_.hold(*declared)) return answer_and_close(503, "Service Unavailable");
        parser_->body_limit(body_limit_);
        auto expect = message[http::field::expect];
        if (!parser_->is_done() && beast::iequals(expect, "100-continue")) {
            stream_.expires_after(context_->options.body_timeout);
            asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](error_code error, std::size_t) {
                                  if (error) return self->close();
                                  self->guarded([&] { self->read_body(); });
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        parser_->eager(true);
        stream_.expires_after(context_->options.body_timeout);
        parse(Phase::body);
    }

    // A chunked body grows as it comes: before the parser takes what the buffer holds, the body is given
    // room for all of it, within the budget. False when the budget has no room for it.
    bool make_body_room() {
        if (!parser_->chunked()) return true;
        return grow_body(parser_->get().body(), buffer_.size(), body_limit_, bodies_).has_value();
    }

    void on_read_error(const error_code& error) {
        if (error == http::error::header_limit) return answer_and_close(431, "Request Header Fields Too Large");
        if (error == http::error::body_limit) return answer_and_close(413, "Payload Too Large");
        if (is_quiet_close(error)) return close();
        answer_and_close(400, "Bad Request");
    }

    void on_request() {
        stream_.expires_never();  // the handler may take its time; the answer's write sets a new deadline
        BeastRequest message = parser_->release();
        keep_alive_ = wants_keep_alive(request_.headers, message.version());
        request_version_ = message.version() == 10 ? 10 : 11;
        is_head_ = message.method() == http::verb::head;
        request_.body = std::move(message.body());
        request_.received_at = std::chrono::steady_clock::now();
        if (auto settings = h2c_upgrade_settings(request_)) return switch_to_http2(std::move(*settings));
        dispatch();
    }

    Request to_request(const BeastRequest& message) const {
        Request request;
        request.version_major = 1;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto& field : message)
            request.headers.add(std::string(field.name_string()), std::string(field.value()));
        request.authority = std::string(request.headers.value_or("Host", ""));
        request.remote_address = remote_address_;
        request.remote_port = remote_port_;
        return request;
    }

    // Where the request in hand stands between the network thread and the worker pool.
    enum class Work { none, queued, running, abandoned };

    // What the worker did with the answer; the network thread goes on from there.
    struct AnswerOutcome {
        bool close_requested = false;
        bool serialized = false;
        bool sent = false;
    };

    void dispatch() {
        if (answer_on_network_thread()) return;
        work_ = Work::queued;
        // The descriptor stays open until the job is over (see on_peer_left), so the worker may send on it.
        bool queued = context_->workers->try_post(
            [self = shared_from_this(), fd = stream_.socket().native_handle()] { self->run_on_worker(fd); });
        if (!queued) {
            work_ = Work::none;
            return write_answer(busy_answer(*context_, request_), false);
        }
        watch_peer();
    }

    // A request whose answer never waits is answered here, on the network thread that read it: no worker,
    // no watching read, the answer sent at once as a worker would send it. It takes no place in the
    // worker queue: the queue's bound holds requests waiting for a worker, and this one waits for nothing.
    // Its connection reads nothing more until the answer is out, so the read buffer's and the write's
    // limits hold as for any request. Pipelined requests already in the buffer are answered one after
    // the other from here; every few the rest goes back to the loop's queue, so that one connection
    // neither runs the stack deep nor keeps the thread from its other connections.
    bool answer_on_network_thread() {
        auto answer = answer_inline(*context_, request_);
        if (!answer) return false;
        AnswerOutcome outcome = ready_answer(std::move(*answer));
        outcome.sent = outcome.serialized && send_without_waiting(stream_.socket().native_handle());
        const bool pipelined = outcome.sent && buffer_.size() > 0;  // the next request goes on from here
        if (!pipelined || ++answered_in_a_row_ < kInlineRun) {
            if (!pipelined) answered_in_a_row_ = 0;
            go_on(outcome);
            return true;
        }
        answered_in_a_row_ = 0;
        asio::post(stream_.get_executor(),
                   [self = shared_from_this(), outcome] { self->guarded([&] { self->go_on(outcome); }); });
        return true;
    }

    // On a worker: nothing runs for a peer that left while the request waited (the network thread closed the
    // connection then), and the answer of one that left while the handler ran is dropped.
    void run_on_worker(int fd) {
        auto expected = Work::queued;
        if (!work_.compare_exchange_strong(expected, Work::running)) return;
        Response answer = call_handler(*context_, request_);
        if (work_ == Work::abandoned) {
            asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
            return;
        }
        try {
            answer_from_worker(std::move(answer), fd);
        } catch (const std::exception&) {  // out of memory for the answer: the connection ends
            work_ = Work::abandoned;
            asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
        }
    }

    // Runs on the worker that ran the handler. When the socket takes the whole answer at once it is
    // written from here, sparing the answer a round trip through the network threads; the next read, which
    // arms the connection's timer, and anything else (an answer that closes the connection, a socket that
    // takes only part) go back to the network thread. The connection's only operation there meanwhile is the watching
    // read.
    void answer_from_worker(Response answer, int fd) {
        AnswerOutcome outcome = ready_answer(std::move(answer));
        outcome.sent = outcome.serialized && send_without_waiting(fd);
        asio::post(stream_.get_executor(),
                   [self = shared_from_this(), outcome] { self->guarded([&] { self->after_answer(outcome); }); });
    }

    // On the network thread, the worker done: the watching read is stopped before the connection goes on.
    void after_answer(AnswerOutcome outcome) {
        if (work_ == Work::abandoned) return close();  // the peer left while the answer was on its way
        work_ = Work::none;
        if (!watching_) return go_on(outcome);
        pending_outcome_ = outcome;
        stream_.cancel();  // on_watch goes on
    }

    void go_on(AnswerOutcome outcome) {
        if (outcome.sent) return read_next();
        if (!outcome.serialized) return send_response(outcome.close_requested);
        send_rest();
    }

    // A read kept pending while the request is in work; pipelined bytes it brings wait in the buffer.
    void watch_peer() {
        if (buffer_.size() >= kWatchedBytes) return;
        watching_ = true;
        stream_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = shared_from_this()](error_code error, std::size_t n) {
                                    self->guarded([&] { self->on_watch(error, n); });
                                });
    }

    void on_watch(error_code error, std::size_t n) {
        watching_ = false;
        if (!error) buffer_.commit(n);
        if (error && error != asio::error::operation_aborted) return on_peer_left();
        if (work_ != Work::none) {
            if (!error) watch_peer();
            return;
        }
        if (auto outcome = std::exchange(pending_outcome_, std::nullopt)) go_on(*outcome);
    }

    // The peer closed or reset the connection. A request still queued is claimed back and the connection
    // closed at once; while its handler runs the connection is only shut down (the worker may still send
    // on the descriptor, which must not be reused meanwhile) and closed when the worker is done.
    void on_peer_left() {
        pending_outcome_.reset();
        auto expected = Work::queued;
        if (work_.compare_exchange_strong(expected, Work::abandoned)) return close();
        expected = Work::running;
        if (!work_.compare_exchange_strong(expected, Work::abandoned)) return close();
        error_code ignored;
        stream_.socket().shutdown(Socket::shutdown_both, ignored);
    }

    // The answer's bytes in out_ when it keeps the connection open, else response_ for the serializer's
    // write. A common keep-alive answer is written into out_ directly.
    AnswerOutcome ready_answer(Response answer) {
        AnswerOutcome outcome;
        if (keep_alive_ && request_version_ == 11) {
            out_.clear();
            out_sent_ = 0;
            if (append_keep_alive_answer(out_, answer, is_head_)) {
                outcome.serialized = true;
                return outcome;
            }
        }
        outcome.close_requested = prepare_answer(std::move(answer), false);
        outcome.serialized = !outcome.close_requested && serialize_response();
        return outcome;
    }

    // The whole answer in one piece, as the serializer would put it on the wire.
    bool serialize_response() {
        out_.clear();
        out_sent_ = 0;
        http::serializer<false, http::string_body> serializer(*response_);
        error_code error;
        do {
            serializer.next(error, [&](error_code&, const auto& buffers) {
                for (auto buffer : beast::buffers_range_ref(buffers))
                    out_.append(static_cast<const char*>(buffer.data()), buffer.size());
                serializer.consume(asio::buffer_size(buffers));
            });
        } while (!error && !serializer.is_done());
        return !error;
    }

    // One non-blocking send; true when all of out_ went.
    bool send_without_waiting(int fd) {
        while (out_sent_ < out_.size()) {
            ssize_t n = ::send(fd, out_.data() + out_sent_, out_.size() - out_sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            out_sent_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What the non-blocking send left (all of it after an error, which async_write then reports).
    void send_rest() {
        start_answer_write();
        asio::async_write(stream_, asio::buffer(out_.data() + out_sent_, out_.size() - out_sent_),
                          [self = shared_from_this()](error_code error, std::size_t) {
                              if (error) return self->close();
                              self->answer_written();
                              self->guarded([&] { self->read_next(); });
                          });
    }

    // A peer that does not take its answer within the idle time-out is let go with a reset: closed
    // gracefully, the socket would stay in the kernel with the unsent answer for as long as the peer
    // keeps its window shut.
    void start_answer_write() {
        stream_.expires_after(context_->options.idle_timeout);
        set_abortive_close(true);
    }
    void answer_written() { set_abortive_close(false); }
    void set_abortive_close(bool on) {
        error_code ignored;
        stream_.socket().set_option(asio::socket_base::linger(on, 0), ignored);
    }

    void write_answer(Response answer, bool close_after) {
        send_response(prepare_answer(std::move(answer), close_after));
    }

    // Builds response_; answers whether the connection closes after it.
    bool prepare_answer(Response answer, bool close_after) {
        bool close_requested = close_after || !keep_alive_;
        try {
            build_response(std::move(answer), close_requested);
        } catch (const std::exception&) {  // a field Beast cannot write
            close_requested = true;
            build_response(plain_answer(500, "Internal Server Error"), close_requested);
        }
        return close_requested;
    }

    void send_response(bool close_requested) {
        start_answer_write();
        http::async_write(stream_, *response_,
                          [self = shared_from_this(), close_requested](error_code error, std::size_t) {
                              if (error) return self->close();
                              self->answer_written();
                              if (close_requested) return self->linger_close();
                              self->guarded([&] { self->read_next(); });
                          });
    }

    // Fills response_; `close_requested` may be set by a "Connection: close" of the handler.
    void build_response(Response answer, bool& close_requested) {
        if (answer.status < 100 || answer.status > 999) answer = plain_answer(500, "Internal Server Error");
        response_.emplace();
        auto& out = *response_;
        out.version(request_version_);
        out.result(static_cast<unsigned>(answer.status));
        for (auto& [name, value] : answer.headers.fields()) {
            if (beast::iequals(name, "Connection")) {
                if (beast::iequals(value, "close")) close_requested = true;
                continue;
            }
            if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding")) continue;
            if (!is_writable_field(name, value)) continue;
            out.insert(name, value);
        }
        out.keep_alive(!close_requested);
        if (status_forbids_body(answer.status)) {
            // no body and no length
        } else if (is_head_) {
            out.content_length(answer.body.size());
        } else {
            out.body() = std::move(answer.body);
            out.prepare_payload();
        }
    }

    std::string_view buffered() const { return {static_cast<const char*>(buffer_.data().data()), buffer_.size()}; }

    // A refusal of the listener itself, in the form the request's path asks for; the connection closes.
    void answer_and_close(int status, std::string_view text) {
        keep_alive_ = false;
        request_version_ = 11;
        is_head_ = false;
        write_answer(refusal(*context_, known_request(), status, text), true);
    }

    // What is known of the request in hand: all of it once its header block is read, else the method
    // and target of its request line (taken by the parser, or still in the buffer).
    Request known_request() const {
        if (parser_ && parser_->is_header_done()) return request_;
        if (parser_ && !parser_->get().target().empty()) {
            Request request;
            request.method = std::string(parser_->get().method_string());
            request.target = std::string(parser_->get().target());
            return request;
        }
        return request_line_of(buffered());
    }

    void switch_to_http2(std::string settings) {
        stream_.expires_after(context_->options.idle_timeout);
        asio::async_write(
            stream_, asio::buffer(kSwitching.data(), kSwitching.size()),
            [self = shared_from_this(), settings = std::move(settings)](error_code error, std::size_t) mutable {
                if (error) return self->close();
                self->guarded([&] {
                    self->stream_.expires_never();
                    self->request_.version_major = 2;
                    start_http2_upgraded(self->stream_.release_socket(), self->context_,
                                         beast::buffers_to_string(self->buffer_.data()), std::move(settings),
                                         std::move(self->request_));
                });
            });
    }

    // After an error answer the peer may still be sending; reading a little of it before closing keeps
    // the answer from being lost to a connection reset.
    void linger_close() {
        release_request();  // what the request held is not needed while the connection drains
        buffer_.clear();
        buffer_.shrink_to_fit();
        error_code ignored;
        stream_.socket().shutdown(Socket::shutdown_send, ignored);
        stream_.expires_after(kLingerTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(drain_buffer_),
                                [self = shared_from_this()](error_code error, std::size_t n) {
                                    self->drained_ += n;
                                    if (error || self->drained_ >= kLingerBytes) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        error_code ignored;
        stream_.socket().shutdown(Socket::shutdown_both, ignored);
        stream_.close();
    }

    // The request in hand is done with once its answer is written: its headers and body go, and with
    // them its holds on the budgets, so that a connection waiting for its next request holds none.
    void release_request() {
        [[maybe_unused]] Request done = std::exchange(request_, Request());  // assigning would keep its texts' room
        parser_.reset();
        headers_.hold(0);
        bodies_.hold(0);
    }

    // Every step of the connection on its network thread runs through here: whatever throws (memory, a hook of
    // the layers above) ends this connection alone, never the network thread.
    template <class Step>
    void guarded(Step&& step) {
        guard_step("HTTP/1.1", step, [this] { close(); });
    }

    beast::tcp_stream stream_;
    ContextPtr context_;
    beast::flat_buffer buffer_;
    MemoryAccount headers_;                // the header block in hand, against the header budget
    MemoryAccount bodies_;                 // the body in hand, against the body budget
    std::size_t parsed_header_bytes_ = 0;  // of the header block in hand, taken by the parser
    std::size_t body_limit_ = 0;           // of the request in hand, once its header block is read
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<BeastResponse> response_;
    std::string out_;  // the serialized answer of the worker's send
    std::size_t out_sent_ = 0;
    Request request_;
    std::atomic<Work> work_{Work::none};
    bool watching_ = false;                         // the watching read is pending
    unsigned answered_in_a_row_ = 0;                // pipelined requests answered on the network thread in one run
    std::optional<AnswerOutcome> pending_outcome_;  // an answer back while the watching read was pending
    bool keep_alive_ = true;
    unsigned request_version_ = 11;
    bool is_head_ = false;
    std::string remote_address_;
    unsigned short remote_port_ = 0;
    std::array<char, 4096> drain_buffer_{};
    std::size_t drained_ = 0;
};

}  // namespace

void start_http1(Socket socket, ContextPtr context, std::string initial_bytes) {
    std::make_shared<Http1Session>(std::move(socket), std::move(context), std::move(initial_bytes))->start();
}

}  // namespace jox::net
