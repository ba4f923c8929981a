#pragma once
// Unary gRPC over the listener's HTTP/2 streams: length-prefixed messages in, one message plus
// trailers (grpc-status, grpc-message) out, Trailers-Only answers for errors.
//
// Wiring, with `grpc` outliving the listener:
//     net::ServerOptions options;
//     options.early_answer = grpc::combined_early_answer(grpc);
//     options.deadline = grpc::combined_deadline();
//     options.inline_answer = grpc::combined_inline_answer(http_inline_answer);  // optional
//     net::Server listener(options, grpc::combined_handler(grpc, http_handler));
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "grpc/status.hpp"
#include "net/http_message.hpp"
#include "net/server.hpp"

namespace jox::grpc {

// The protocol split: HTTP/2 and a Content-Type that begins with "application/grpc" (case-sensitive).
bool is_grpc_request(const net::Request& request);

class Server {
public:
    // full_method like "/proto.Storage/GetOrderAccount"; handler gets the message bytes, answers bytes or a status
    using RawMethod = std::function<std::variant<std::string, Status>(std::string_view message)>;

    static constexpr std::size_t kDefaultMaxMessageBytes = 4u << 20;  // gRPC's default receive limit

    void add_raw_method(std::string full_method, RawMethod method);

    template <class Req, class Resp>  // protobuf message types
    void add_method(std::string full_method, std::function<std::variant<Resp, Status>(const Req&)> method);

    // Largest request message accepted; larger ones are refused with RESOURCE_EXHAUSTED.
    void set_max_message_bytes(std::size_t limit) { max_message_bytes_ = limit; }
    std::size_t max_message_bytes() const { return max_message_bytes_; }

    // Runs on a worker thread. A call whose "grpc-timeout" has run out before or while its method runs
    // answers DEADLINE_EXCEEDED, and the method's result is dropped. With combined_deadline() the
    // listener itself sends that answer when the time runs out, without waiting for the method.
    net::Response handle(net::Request& request) const;

    // A refusal given before the whole body has arrived: a declared message length over the limit, or
    // bytes past the one message of a unary call; nothing otherwise. It keeps the body from being buffered.
    std::optional<net::Response> early_answer(const net::Request& request) const;

private:
    Status unknown_method_status(std::string_view path) const;
    net::Response run_method(net::Request& request) const;

    std::map<std::string, RawMethod, std::less<>> methods_;
    std::size_t max_message_bytes_ = kDefaultMaxMessageBytes;
};

// The one handler of the listener: gRPC requests to `grpc`, everything else to `http`.
net::Handler combined_handler(const Server& grpc, net::Handler http);

// The listener's answer on its network thread (ServerOptions::inline_answer): `http`'s for anything but
// gRPC, whose methods always run on a worker.
net::InlineAnswer combined_inline_answer(net::InlineAnswer http);

// The listener's early refusal hook for gRPC requests (ServerOptions::early_answer).
net::EarlyAnswer combined_early_answer(const Server& grpc);

// The deadline of a gRPC call with a "grpc-timeout", counted from its arrival, and its
// DEADLINE_EXCEEDED answer (ServerOptions::deadline).
net::DeadlineOf combined_deadline();

// The listener's own refusals (ServerOptions::refusal_answer): a gRPC status for a gRPC call
// (RESOURCE_EXHAUSTED for want of room or a message too large, DEADLINE_EXCEEDED for a body that did not
// arrive in time), `http` for anything else (the listener's plain text when not given).
net::RefusalAnswer combined_refusal_answer(net::RefusalAnswer http = {});

// Body limits: one prefixed message of at most the largest accepted size for gRPC calls, `http` for
// the rest (ServerOptions::body_limit).
net::BodyLimit combined_body_limit(const Server& grpc, net::BodyLimit http);

// The time-out a client set in "grpc-timeout" (1 to 8 digits and a unit of H, M, S, m, u or n), or
// nothing when the header is absent or malformed.
std::optional<std::chrono::nanoseconds> parse_grpc_timeout(std::string_view text);

template <class Req, class Resp>
void Server::add_method(std::string full_method, std::function<std::variant<Resp, Status>(const Req&)> method) {
    add_raw_method(std::move(full_method),
                   [method = std::move(method)](std::string_view bytes) -> std::variant<std::string, Status> {
                       Req request;
                       if (!request.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
                           return Status{StatusCode::kInternal, "grpc: error unmarshalling request"};
                       auto answer = method(request);
                       if (auto* status = std::get_if<Status>(&answer)) return *status;
                       std::string out;
                       if (!std::get<Resp>(answer).SerializeToString(&out))
                           return Status{StatusCode::kInternal, "grpc: error while marshaling the response"};
                       return out;
                   });
}

}  // namespace jox::grpc
