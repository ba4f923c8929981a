// HTTP/2 connection over libnghttp2: prior knowledge or after an h2c upgrade. Each stream's request
// runs on the worker pool as soon as it is complete, so streams are served concurrently (one the
// listener's inline answer takes is answered at once on the network thread); each answer goes back on its own
// stream, with trailers when it has them.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <nghttp2/nghttp2.h>

#include "net/sessions.hpp"

namespace jox::net {
namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kWriteBatch = 32 * 1024;
constexpr std::size_t kHeaderOverhead = 32;  // per field, as HTTP/2 counts header list size
// Flow-control windows the peer starts with: per stream, and for the whole connection. Windows open
// again only as request bodies are taken (see settle_windows), within the connection's budget.
constexpr std::int32_t kStreamWindow = 256 * 1024;
constexpr std::int32_t kConnectionWindow = 1 << 20;
constexpr auto kLongestSweep = std::chrono::seconds(1);
// After an answer given before the request ended, this much more of its body is read and dropped
// before the peer is asked to stop: a client that cannot take an answer while it still uploads sees it.
constexpr std::size_t kDrainAfterAnswer = 1 << 20;
// Answer data a peer that keeps answers waiting must take for the idle clock to start again: a window
// opened by a byte now and then moves nothing.
constexpr std::size_t kProgressBytes = 16 * 1024;

using Clock = std::chrono::steady_clock;

// nghttp2 is C: no exception may unwind through it. A callback that throws (memory, a hook of the
// layers above) fails the session, which then ends the connection with GOAWAY.
template <class Step>
int callback_guard(Step&& step) noexcept {
    try {
        return step();
    } catch (...) {
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
}

struct Stream {
    Stream(std::int32_t stream_id, std::shared_ptr<MemoryAccount> header_account)
        : id(stream_id), headers(std::move(header_account)) {}
    ~Stream() {
        if (headers) headers->give_back(header_bytes_held);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    std::int32_t id = 0;
    Request request;
    std::size_t header_bytes = 0;
    bool headers_too_large = false;
    // The request's decoded headers count against its connection's header account until the request
    // is gone (which may be on a worker); past it the request is refused.
    std::shared_ptr<MemoryAccount> headers;
    std::size_t header_bytes_held = 0;
    bool headers_over_budget = false;
    bool answered = false;               // the handler runs or an answer was submitted; later body bytes are dropped
    bool request_complete = false;       // the peer ended its side of the stream
    bool in_work = false;                // handed to the worker pool, its answer not yet back
    std::size_t drain_left = 0;          // body bytes still read and dropped after an early answer
    bool reset_when_drained = false;     // the early answer is out; the stream ends once drain_left is spent
    std::atomic<bool> cancelled{false};  // reset by the peer, the connection closed or the deadline passed:
                                         // the handler is not run
    bool is_head = false;                // a HEAD request, answered without a body
    std::unique_ptr<asio::steady_timer> deadline_timer;  // armed from the request's headers to its answer
    std::optional<RequestDeadline> deadline;             // looked up once the request headers are complete
    bool deadline_known = false;
    bool answered_at_deadline = false;  // the handler's answer, when it comes, is dropped
    std::size_t body_limit = 0;         // set when the request headers are complete
    std::size_t held = 0;               // body bytes counted against the connection's budget
    std::size_t unconsumed = 0;         // of those, bytes whose window is not yet given back
    std::size_t body_memory = 0;        // the body's room, taken from the process's body budget
    Clock::time_point opened = Clock::now();
    Response response;
    std::size_t sent = 0;
    bool responding = false;  // an answer submitted whose end has not been sent
};
using StreamPtr = std::shared_ptr<Stream>;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Fields that belong to one HTTP/1.1 connection and are not allowed in HTTP/2.
bool is_connection_specific(std::string_view name) {
    return name == "connection" || name == "keep-alive" || name == "proxy-connection" || name == "transfer-encoding" ||
           name == "upgrade";
}

// Name-value pairs in HTTP/2 form (lower-case names), alive until nghttp2 has copied them: the lowered
// names share one buffer, the values stay the answer's own. One per thread, refilled for each block.
class HeaderBlock {
public:
    static HeaderBlock& for_thread() {
        thread_local HeaderBlock block;
        return block;
    }

    void clear() {
        names_.clear();
        fields_.clear();
    }
    void add_status(int status) {
        auto end = std::to_chars(status_, status_ + sizeof status_, status).ptr;
        add(":status", std::string_view(status_, static_cast<std::size_t>(end - status_)));
    }
    void add_all(const Headers& headers) {
        for (const auto& [name, value] : headers.fields()) {
            if (!is_writable_field(name, value)) continue;
            const std::size_t at = names_.size();
            for (char c : name) names_ += lower(c);
            std::string_view lowered(names_.data() + at, name.size());
            if (is_connection_specific(lowered) || lowered.front() == ':') {
                names_.resize(at);
                continue;
            }
            fields_.push_back({at, name.size(), value, {}});
        }
    }
    // Views of the fields; valid until the next change of the block.
    const std::vector<nghttp2_nv>& view() {
        nva_.clear();
        for (const auto& field : fields_) {
            const char* name = field.fixed_name.empty() ? names_.data() + field.name_at : field.fixed_name.data();
            const std::size_t name_size = field.fixed_name.empty() ? field.name_size : field.fixed_name.size();
            nva_.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name)),
                            reinterpret_cast<std::uint8_t*>(const_cast<char*>(field.value.data())), name_size,
                            field.value.size(), NGHTTP2_NV_FLAG_NONE});
        }
        return nva_;
    }

private:
    struct Field {
        std::size_t name_at = 0;  // in names_, unless the name is fixed
        std::size_t name_size = 0;
        std::string_view value;
        std::string_view fixed_name;
    };

    void add(std::string_view fixed_name, std::string_view value) { fields_.push_back({0, 0, value, fixed_name}); }

    char status_[8] = {};
    std::string names_;
    std::vector<Field> fields_;
    std::vector<nghttp2_nv> nva_;
};

// HTTP/2 may split Cookie into several fields; the layers above see one, joined by "; " as HTTP/1.1 sends it.
void join_cookie_fields(Headers& headers) {
    std::string joined;
    std::size_t count = 0;
    for (const auto& [name, value] : headers.fields()) {
        if (name != "cookie") continue;
        if (count++ > 0) joined += "; ";
        joined += value;
    }
    if (count > 1) headers.set("cookie", std::move(joined));
}

// The client's stream ids seen so far: the highest one and the odd ids it jumped over, which can never
// be opened any more. Only the latest ranges are kept; an older skipped id is left to nghttp2.
class ClientStreamIds {
public:
    std::int32_t highest() const { return highest_; }

    void open(std::int32_t id) {
        if (id > highest_ + 2) {
            if (skipped_.size() == kKeptRanges) skipped_.erase(skipped_.begin());
            skipped_.push_back({highest_ + 2, id});
        }
        highest_ = std::max(highest_, id);
    }

    bool was_skipped(std::int32_t id) const {
        return std::any_of(skipped_.begin(), skipped_.end(),
                           [id](const auto& range) { return id >= range.first && id < range.second; });
    }

private:
    static constexpr std::size_t kKeptRanges = 16;
    std::int32_t highest_ = -1;
    std::vector<std::pair<std::int32_t, std::int32_t>> skipped_;  // [first, end) of odd ids
};

class Http2Session : public std::enable_shared_from_this<Http2Session> {
public:
    Http2Session(Socket socket, ContextPtr context)
        : socket_(std::move(socket)),
          context_(std::move(context)),
          headers_(std::make_shared<MemoryAccount>(context_->options.header_budget,
                                                   context_->options.connection_header_share, kOwnHeaderBytes)),
          bodies_(context_->options.body_budget, kNoShare, kOwnBodyBytes),
          sweep_timer_(socket_.get_executor()) {
        auto peer = peer_of(socket_);
        remote_address_ = std::move(peer.address);
        remote_port_ = peer.port;
    }
    ~Http2Session() {
        if (session_) nghttp2_session_del(session_);
    }

    bool init() {
        nghttp2_session_callbacks* callbacks = nullptr;
        if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
        nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, &Http2Session::on_begin_frame);
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Http2Session::on_begin_headers);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &Http2Session::on_header);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Http2Session::on_data_chunk);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Http2Session::on_frame_recv);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Http2Session::on_stream_close);
        nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Http2Session::on_frame_send);
        nghttp2_option* option = nullptr;
        if (nghttp2_option_new(&option) != 0) {
            nghttp2_session_callbacks_del(callbacks);
            return false;
        }
        // Windows follow what the session takes, not what arrives: a peer cannot make it buffer without end.
        nghttp2_option_set_no_auto_window_update(option, 1);
        int rv = nghttp2_session_server_new2(&session_, callbacks, this, option);
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        if (rv != 0) return false;
        const auto& options = context_->options;
        auto header_list = std::min<std::size_t>(options.max_header_bytes, std::numeric_limits<std::uint32_t>::max());
        std::array<nghttp2_settings_entry, 3> settings{{
            {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, std::max(1u, options.max_concurrent_streams)},
            {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(header_list)},
            {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kStreamWindow)},
        }};
        if (nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size()) != 0) return false;
        return nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow) == 0;
    }

    // The upgraded HTTP/1.1 request becomes stream 1 and is answered there.
    bool init_upgraded(const std::string& settings_payload, Request request) {
        if (!init()) return false;
        int head = request.method == "HEAD" ? 1 : 0;
        if (nghttp2_session_upgrade2(session_, reinterpret_cast<const std::uint8_t*>(settings_payload.data()),
                                     settings_payload.size(), head, nullptr) != 0)
            return false;
        stream_ids_.open(1);
        auto stream = std::make_shared<Stream>(1, headers_);
        stream->is_head = head == 1;
        stream->request = std::move(request);
        stream->request_complete = true;
        streams_[1] = stream;
        // Its body was read over HTTP/1.1; it is held here from now on.
        auto& body = stream->request.body;
        if (!bodies_.take(body.capacity())) {
            answer(stream, busy_answer(*context_, stream->request));
            return true;
        }
        stream->body_memory = body.capacity();
        dispatch(stream);
        return true;
    }

    void start(const std::string& initial_bytes) {
        last_quiet_ = Clock::now();
        sweep_soon();
        if (!initial_bytes.empty() && !feed(initial_bytes.data(), initial_bytes.size())) return;
        flush();
        read();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        sweep_timer_.cancel();
        socket_.shutdown(Socket::shutdown_both, ignored);
        socket_.close(ignored);
        for (auto& [id, stream] : streams_) {
            stream->cancelled = true;
            disarm_deadline(*stream);
            if (!stream->in_work) release_request(*stream);  // else when its answer comes back
        }
        streams_.clear();
    }

    // Every completion of the connection on its network thread runs through here: whatever throws ends this
    // connection alone, never the network thread.
    template <class Step>
    void guarded(Step&& step) {
        guard_step("HTTP/2", step, [this] { close(); });
    }

private:
    static Http2Session& self(void* user_data) { return *static_cast<Http2Session*>(user_data); }

    StreamPtr find(std::int32_t id) const {
        auto it = streams_.find(id);
        return it == streams_.end() ? nullptr : it->second;
    }

    // ---- reading ----

    void read() {
        if (reading_ || closed_ || !nghttp2_session_want_read(session_)) return;
        reading_ = true;
        socket_.async_read_some(asio::buffer(read_buffer_), [me = shared_from_this()](error_code error, std::size_t n) {
            me->reading_ = false;
            if (me->closed_) return;
            if (error) return me->close();
            me->guarded([&] {
                if (!me->feed(me->read_buffer_.data(), n)) return;
                me->flush();
                me->read();
            });
        });
    }

    // Hands bytes to nghttp2; a fatal error ends the connection with GOAWAY.
    bool feed(const char* data, std::size_t size) {
        auto rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(data), size);
        if (rv < 0) {
            nghttp2_session_terminate_session(session_, NGHTTP2_PROTOCOL_ERROR);
            flush();
            return false;
        }
        return true;
    }

    // A client opens streams in increasing order: HEADERS on a lower id that was never opened is a
    // connection error (PROTOCOL_ERROR, answered with GOAWAY by feed()). Trailers on an open stream and
    // frames on closed streams stay with nghttp2's own rules.
    static int on_begin_frame(nghttp2_session* session, const nghttp2_frame_hd* hd, void* user_data) {
        if (hd->type != NGHTTP2_HEADERS || hd->stream_id % 2 == 0) return 0;
        auto& ids = self(user_data).stream_ids_;
        if (hd->stream_id > ids.highest()) {
            ids.open(hd->stream_id);
            return 0;
        }
        if (nghttp2_session_find_stream(session, hd->stream_id) == nullptr && ids.was_skipped(hd->stream_id))
            return NGHTTP2_ERR_CALLBACK_FAILURE;
        return 0;
    }

    static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        return callback_guard([&]() -> int {
            if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
            auto& me = self(user_data);
            auto stream = std::make_shared<Stream>(frame->hd.stream_id, me.headers_);
            stream->request.version_major = 2;
            stream->request.remote_address = me.remote_address_;
            stream->request.remote_port = me.remote_port_;
            me.streams_[stream->id] = std::move(stream);
            return 0;
        });
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name_data,
                         std::size_t name_size, const std::uint8_t* value_data, std::size_t value_size, std::uint8_t,
                         void* user_data) {
        return callback_guard([&]() -> int {
            if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;  // trailers
            auto& me = self(user_data);
            auto stream = me.find(frame->hd.stream_id);
            if (!stream || stream->headers_too_large || stream->headers_over_budget) return 0;
            const std::size_t field_bytes = name_size + value_size + kHeaderOverhead;
            stream->header_bytes += field_bytes;
            if (stream->header_bytes > me.context_->options.max_header_bytes) {
                stream->headers_too_large = true;
                return 0;
            }
            if (!me.headers_->take(field_bytes)) {
                stream->headers_over_budget = true;
                return 0;
            }
            stream->header_bytes_held += field_bytes;
            std::string_view name(reinterpret_cast<const char*>(name_data), name_size);
            std::string value(reinterpret_cast<const char*>(value_data), value_size);
            auto& request = stream->request;
            if (name == ":method") {
                stream->is_head = value == "HEAD";
                request.method = std::move(value);
            } else if (name == ":path") request.target = std::move(value);
            else if (name == ":scheme") request.scheme = std::move(value);
            else if (name == ":authority") request.authority = std::move(value);
            else if (!name.starts_with(':')) {
                if (name == "host" && request.authority.empty()) request.authority = value;
                request.headers.add(std::string(name), std::move(value));
            }
            return 0;
        });
    }

    static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                             std::size_t size, void* user_data) {
        return callback_guard([&]() -> int {
            auto& me = self(user_data);
            auto stream = me.find(stream_id);
            if (!stream || stream->answered) {
                me.window_debt_.emplace_back(stream_id, size);  // dropped at once, so its window opens at once
                if (stream) me.drain(*stream, size);
                return 0;
            }
            auto& body = stream->request.body;
            if (body.size() + size > stream->body_limit) {
                me.window_debt_.emplace_back(stream_id, size);
                me.answer(stream, refusal(*me.context_, stream->request, 413, "Payload Too Large"));
                return 0;
            }
            auto taken = grow_body(body, size, stream->body_limit, me.bodies_);
            if (!taken) {  // no room in the process's body budget
                me.window_debt_.emplace_back(stream_id, size);
                me.answer(stream, busy_answer(*me.context_, stream->request));
                return 0;
            }
            stream->body_memory += *taken;
            body.append(reinterpret_cast<const char*>(data), size);
            stream->held += size;
            stream->unconsumed += size;
            me.body_bytes_ += size;
            me.try_early_answer(stream);
            return 0;
        });
    }

    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        return callback_guard([&]() -> int {
            auto& me = self(user_data);
            if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
            auto stream = me.find(frame->hd.stream_id);
            if (!stream) return 0;
            if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) stream->request_complete = true;
            if (stream->answered) return 0;
            bool request_headers = frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST;
            if (request_headers && stream->headers_too_large) {
                me.answer(stream, refusal(*me.context_, stream->request, 431, "Request Header Fields Too Large"));
                return 0;
            }
            if (request_headers && stream->headers_over_budget) {
                me.answer(stream, busy_answer(*me.context_, stream->request));
                return 0;
            }
            if (request_headers && !me.admit_headers(stream)) return 0;
            if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) me.dispatch(stream);
            else if (request_headers) me.try_early_answer(stream);
            return 0;
        });
    }

    // An answer given before the request ended: once it is out, ask the peer to stop sending the rest
    // (RST_STREAM with NO_ERROR), so neither side waits for a body nobody reads.
    static int on_frame_send(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
        if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
        auto& me = self(user_data);
        if (frame->hd.type == NGHTTP2_DATA) me.answer_data_sent(frame->hd.length);
        if (!(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) return 0;
        auto stream = me.find(frame->hd.stream_id);
        if (stream) stream->responding = false;
        if (!stream || stream->request_complete) return 0;
        if (stream->drain_left == 0)
            nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_NO_ERROR);
        else stream->reset_when_drained = true;
        return 0;
    }

    // Body bytes of an answered stream: read and dropped until the allowance is spent.
    void drain(Stream& stream, std::size_t size) {
        stream.drain_left -= std::min(stream.drain_left, size);
        if (stream.drain_left == 0 && stream.reset_when_drained) {
            stream.reset_when_drained = false;
            nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_NO_ERROR);
        }
    }

    static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
        return callback_guard([&]() -> int {
            auto& me = self(user_data);
            auto stream = me.find(stream_id);
            if (!stream) return 0;
            stream->cancelled = true;
            me.disarm_deadline(*stream);
            if (!stream->in_work) me.release_request(*stream);  // else when its answer comes back
            me.streams_.erase(stream_id);
            if (me.streams_.empty()) me.last_quiet_ = Clock::now();
            return 0;
        });
    }

    // The request headers are complete: its body limit is known, and a declared length over it is
    // refused before any of the body is taken. False when the stream was answered here.
    bool admit_headers(const StreamPtr& stream) {
        stream->request.received_at = Clock::now();
        join_cookie_fields(stream->request.headers);
        stream->body_limit = body_limit_of(*context_, stream->request);
        auto declared = stream->request.headers.get("content-length");
        std::size_t length = 0;
        if (declared &&
            std::from_chars(declared->data(), declared->data() + declared->size(), length).ec == std::errc{} &&
            length > stream->body_limit) {
            answer(stream, refusal(*context_, stream->request, 413, "Payload Too Large"));
            return false;
        }
        start_deadline(stream);
        return true;
    }

    // ---- flow control ----

    // A request is done with once it is answered (or gone): its body and headers leave their budgets
    // and the connection's, and whatever of the body still holds the peer's window back is given back (at
    // connection level only when the stream is gone). Never while a worker has the request.
    void release_request(Stream& stream) {
        body_bytes_ -= stream.held;
        if (stream.unconsumed > 0) window_debt_.emplace_back(stream.id, stream.unconsumed);
        stream.held = 0;
        stream.unconsumed = 0;
        bodies_.give_back(stream.body_memory);
        stream.body_memory = 0;
        std::string().swap(stream.request.body);  // assigning an empty string would keep the room
        stream.headers->give_back(stream.header_bytes_held);
        stream.header_bytes_held = 0;
        stream.request.headers = Headers();
    }

    // Gives windows back: first for bytes already dropped, then, while the connection holds less than its
    // budget, for bodies being buffered. A stream whose window stays shut waits until bodies are released.
    void settle_windows() {
        for (auto [id, size] : window_debt_) nghttp2_session_consume(session_, id, size);
        window_debt_.clear();
        const std::size_t budget = context_->options.connection_body_budget;
        for (auto& [id, stream] : streams_) {
            if (stream->unconsumed == 0) continue;
            if (body_bytes_ > budget) break;
            nghttp2_session_consume(session_, id, stream->unconsumed);
            stream->unconsumed = 0;
        }
    }

    // ---- time-outs ----

    // One timer per connection looks at it now and then: a connection with no stream open for the idle
    // time-out is closed with GOAWAY, and a request whose body is not complete within the body time-out
    // is answered 408.
    void sweep_soon() {
        const auto& options = context_->options;
        auto period = std::min<Clock::duration>(std::min(options.idle_timeout, options.body_timeout) / 4,
                                                kLongestSweep);
        sweep_timer_.expires_after(period);
        sweep_timer_.async_wait([me = shared_from_this()](error_code error) {
            if (error || me->closed_) return;
            me->guarded([&] {
                me->sweep();
                me->sweep_soon();
            });
        });
    }

    void sweep() {
        const auto& options = context_->options;
        auto now = Clock::now();
        if (waiting_on_peer() && now - last_progress_ >= options.idle_timeout) return let_go();
        if (streams_.empty() && now - last_quiet_ >= options.idle_timeout) {
            nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
            return flush();
        }
        std::vector<StreamPtr> late;
        bool any = false;
        for (auto& [id, stream] : streams_) {
            if (stream->request_complete || now - stream->opened < options.body_timeout) continue;
            if (!stream->answered) late.push_back(stream);
            else if (stream->reset_when_drained)  // answered early, and the body still comes
                nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR);
            any = true;
        }
        for (auto& stream : late) answer(stream, refusal(*context_, stream->request, 408, "Request Timeout"));
        if (any) flush();
    }

    // The idle clock of a connection whose answers wait for the peer runs from when the wait began, and
    // starts again only when the peer has taken a good part of them.
    void answer_data_sent(std::size_t bytes) {
        progress_bytes_ += bytes;
        if (progress_bytes_ < kProgressBytes) return;
        progress_bytes_ = 0;
        last_progress_ = Clock::now();
    }

    // Called before an answer or a write is added: a wait for the peer may start here. One added to a
    // wait under way changes nothing.
    void start_of_wait() {
        if (waiting_on_peer()) return;
        last_progress_ = Clock::now();
        progress_bytes_ = 0;
    }

    // Answers wait for the peer: a write it does not take, or an answer its window holds back.
    bool waiting_on_peer() const {
        return writing_ || std::any_of(streams_.begin(), streams_.end(),
                                       [](const auto& entry) { return entry.second->responding; });
    }

    // A peer that took nothing of its answers for the idle time-out: GOAWAY if the connection still takes
    // it, and closed at the next look whatever it took.
    void let_go() {
        if (let_go_) return close();
        let_go_ = true;
        last_progress_ = Clock::now();
        nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
        flush();
    }

    void try_early_answer(const StreamPtr& stream) {
        const auto& early = context_->options.early_answer;
        if (!early) return;
        if (auto answer_now = early(stream->request)) answer(stream, std::move(*answer_now));
    }

    // ---- answering ----

    // A complete request goes to the worker pool unless its connection already has as many in work as
    // it may, or the pool's queue is full: then it is answered "busy" at once.
    void dispatch(const StreamPtr& stream) {
        stream->answered = true;
        if (!stream->deadline_known) start_deadline(stream);
        if (stream->deadline && Clock::now() >= stream->deadline->at)
            return answer(stream, take_deadline_answer(*stream));
        if (in_work_ >= context_->options.max_streams_in_work)
            return answer(stream, busy_answer(*context_, stream->request));
        if (answer_here(stream)) return;
        stream->in_work = true;
        bool queued = context_->workers->try_post([me = shared_from_this(), stream] {
            std::optional<Response> response;
            if (!stream->cancelled) response = call_handler(*me->context_, stream->request);
            asio::post(me->socket_.get_executor(), [me, stream, response = std::move(response)]() mutable {
                me->guarded([&] { me->finish_work(stream, std::move(response)); });
            });
        });
        if (!queued) {
            stream->in_work = false;
            return answer(stream, busy_answer(*context_, stream->request));
        }
        ++in_work_;
    }

    // A request whose answer never waits is answered here, on the network thread that read it, inside
    // the frame that completed it: no worker and no way back. It passed the connection's admission above
    // like any request and is in work only while this runs; it takes no place in the worker queue, whose
    // bound holds requests waiting for a worker. False when the request goes to a worker.
    bool answer_here(const StreamPtr& stream) {
        auto response = answer_inline(*context_, stream->request);
        if (!response) return false;
        disarm_deadline(*stream);
        release_request(*stream);
        submit(stream, std::move(*response));
        return true;
    }

    // A request's deadline counts from its headers, so its timer runs while the body still arrives.
    void start_deadline(const StreamPtr& stream) {
        stream->deadline_known = true;
        if (context_->options.deadline) stream->deadline = context_->options.deadline(stream->request);
        if (!stream->deadline) return;
        stream->deadline_timer = std::make_unique<asio::steady_timer>(socket_.get_executor(), stream->deadline->at);
        stream->deadline_timer->async_wait([me = shared_from_this(), stream](error_code error) {
            if (error || me->closed_ || me->find(stream->id) != stream) return;
            me->guarded([&] { me->on_deadline(stream); });
        });
    }

    // At the deadline the deadline answer goes out: a body still arriving is no longer read, a handler
    // not yet started never runs, and the answer of one still running is dropped when it comes back.
    void on_deadline(const StreamPtr& stream) {
        if (!stream->deadline) return;
        if (stream->in_work) {
            stream->cancelled = true;
            stream->answered_at_deadline = true;
            submit(stream, take_deadline_answer(*stream));
        } else if (!stream->answered) {
            answer(stream, take_deadline_answer(*stream));
        } else {
            return;  // answered already
        }
        flush();
    }

    static Response take_deadline_answer(Stream& stream) {
        Response out = std::move(stream.deadline->answer);
        stream.deadline.reset();
        return out;
    }

    void disarm_deadline(Stream& stream) {
        if (stream.deadline_timer) stream.deadline_timer->cancel();
    }

    // Back on the network thread with the handler's answer (nothing when the stream was reset before it ran).
    void finish_work(const StreamPtr& stream, std::optional<Response> response) {
        --in_work_;
        stream->in_work = false;
        disarm_deadline(*stream);
        release_request(*stream);
        if (closed_) return;
        if (response && !stream->answered_at_deadline && find(stream->id) == stream)
            submit(stream, std::move(*response));
        flush();  // gives the windows back even when the stream is gone
    }

    // An answer given by the session itself, before the request is complete.
    void answer(const StreamPtr& stream, Response response) {
        stream->answered = true;
        stream->drain_left = kDrainAfterAnswer;
        release_request(*stream);
        submit(stream, std::move(response));
    }

    void submit(const StreamPtr& stream, Response response) {
        if (response.status < 100 || response.status > 999) response = plain_answer(500, "Internal Server Error");
        stream->response = std::move(response);
        const Response& out = stream->response;
        auto& block = HeaderBlock::for_thread();
        block.clear();
        block.add_status(out.status);
        block.add_all(out.headers);
        const auto& nva = block.view();
        bool no_body = stream->is_head || (out.body.empty() && out.trailers.empty()) ||
                       (out.headers_only && out.body.empty());
        int rv;
        if (no_body) {
            rv = nghttp2_submit_response(session_, stream->id, nva.data(), nva.size(), nullptr);
        } else {
            nghttp2_data_provider provider{};
            provider.source.ptr = stream.get();
            provider.read_callback = &Http2Session::read_body;
            rv = nghttp2_submit_response(session_, stream->id, nva.data(), nva.size(), &provider);
        }
        if (rv != 0) {
            nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_INTERNAL_ERROR);
            return;
        }
        start_of_wait();
        stream->responding = true;
    }

    static ssize_t read_body(nghttp2_session* session, std::int32_t stream_id, std::uint8_t* buffer, std::size_t length,
                             std::uint32_t* flags, nghttp2_data_source* source, void*) {
        try {
            auto* stream = static_cast<Stream*>(source->ptr);
            const auto& body = stream->response.body;
            std::size_t n = std::min(length, body.size() - stream->sent);
            std::memcpy(buffer, body.data() + stream->sent, n);
            stream->sent += n;
            if (stream->sent < body.size()) return static_cast<ssize_t>(n);
            *flags |= NGHTTP2_DATA_FLAG_EOF;
            if (!stream->response.trailers.empty()) {
                auto& block = HeaderBlock::for_thread();
                block.clear();
                block.add_all(stream->response.trailers);
                const auto& nva = block.view();
                if (nghttp2_submit_trailer(session, stream_id, nva.data(), nva.size()) != 0)
                    return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
                *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
            }
            return static_cast<ssize_t>(n);
        } catch (const std::exception&) {  // the answer cannot go on: its stream is reset
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
    }

    // ---- writing ----

    void flush() {
        if (writing_ || closed_) return;
        settle_windows();
        write_buffer_.clear();
        while (write_buffer_.size() < kWriteBatch) {
            const std::uint8_t* data = nullptr;
            auto n = nghttp2_session_mem_send(session_, &data);
            if (n < 0) return close();
            if (n == 0) break;
            write_buffer_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        }
        if (write_buffer_.empty()) {
            if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) close();
            return;
        }
        start_of_wait();
        writing_ = true;
        asio::async_write(socket_, asio::buffer(write_buffer_),
                          [me = shared_from_this()](error_code error, std::size_t) {
                              me->writing_ = false;
                              if (error) return me->close();
                              me->guarded([&] {
                                  me->flush();
                                  me->read();  // a read may have paused while nghttp2 had nothing to receive
                              });
                          });
    }

    Socket socket_;
    ContextPtr context_;
    nghttp2_session* session_ = nullptr;
    std::shared_ptr<MemoryAccount> headers_;  // the decoded request headers of every stream
    MemoryAccount bodies_;                    // the request bodies of every stream, against the process's budget
    std::map<std::int32_t, StreamPtr> streams_;
    ClientStreamIds stream_ids_;
    asio::steady_timer sweep_timer_;
    Clock::time_point last_quiet_ = Clock::now();  // since when no stream is open
    // Last sign that the peer takes its answers: kProgressBytes of answer data sent (or the start of a
    // wait for it), and the answer data sent since.
    Clock::time_point last_progress_ = Clock::now();
    std::size_t progress_bytes_ = 0;
    bool let_go_ = false;
    unsigned in_work_ = 0;                                           // streams whose handler runs or waits for a worker
    std::size_t body_bytes_ = 0;                                     // request body bytes held, against the budget
    std::vector<std::pair<std::int32_t, std::size_t>> window_debt_;  // bytes taken, window not yet given back
    std::array<char, kReadChunk> read_buffer_{};
    std::string write_buffer_;
    bool writing_ = false;
    bool reading_ = false;
    bool closed_ = false;
    std::string remote_address_;
    unsigned short remote_port_ = 0;
};

}  // namespace

void start_http2(Socket socket, ContextPtr context, std::string initial_bytes) {
    auto session = std::make_shared<Http2Session>(std::move(socket), std::move(context));
    session->guarded([&] {
        if (!session->init()) return session->close();
        session->start(initial_bytes);
    });
}

void start_http2_upgraded(Socket socket, ContextPtr context, std::string initial_bytes, std::string settings_payload,
                          Request request) {
    auto session = std::make_shared<Http2Session>(std::move(socket), std::move(context));
    session->guarded([&] {
        if (!session->init_upgraded(settings_payload, std::move(request))) return session->close();
        session->start(initial_bytes);
    });
}

}  // namespace jox::net
