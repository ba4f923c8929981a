/*
 * Answers unary gRPC calls and supplies the hooks that let one listener serve gRPC beside plain
 * HTTP. A call is checked for form and deadline, looked up by path, unpacked, run and framed
 * again; a failure on the way becomes a trailers-only answer. The hooks split traffic with the
 * same is_grpc_request test, so that a request is treated as the same protocol at each stage.
 * Those that take a Server keep a reference to it, so it must outlive them. The method table and
 * size limit are read here without a lock, so set them before serving begins.
 */
#include "grpc/server.hpp"

#include <cstdint>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "frame/text_clip.hpp"
#include "frame/utils.hpp"
#include "grpc/framing.hpp"

namespace jox::grpc {
namespace {

constexpr std::string_view kGrpcContentType = "application/grpc";

std::string_view content_type(const net::Request& request) { return request.headers.value_or("Content-Type", ""); }

// "application/grpc", "application/grpc+proto", "application/grpc;..." are gRPC; "application/grpc-web" is not.
bool is_supported_content_type(std::string_view type) {
    if (!type.starts_with(kGrpcContentType)) return false;
    if (type.size() == kGrpcContentType.size()) return true;
    // Safe to index, since the type is longer than the prefix here. The next character decides:
    // '-' as in "application/grpc-web" fails.
    char next = type[kGrpcContentType.size()];
    return next == '+' || next == ';';
}

// An error answer in gRPC's Trailers-Only form: the status travels in the only HEADERS frame.
net::Response trailers_only(const Status& status, int http_status = 200) {
    net::Response response;
    response.status = http_status;
    response.headers_only = true;
    response.headers.add("content-type", std::string(kGrpcContentType));
    response.headers.add("grpc-status", std::to_string(status.code));
    // Texts may quote what the client sent: only an excerpt goes back.
    if (!status.message.empty())
        response.headers.add("grpc-message", percent_encode(frame::clip_text(status.message, frame::kExcerptLimit)));
    return response;
}

net::Response message_answer(std::string_view message) {
    net::Response response;
    response.headers.add("content-type", std::string(kGrpcContentType));
    response.body = frame_message(message);
    // Success is reported after the body, as a trailer, because the headers go out ahead of the
    // message.
    response.trailers.add("grpc-status", "0");
    return response;
}

std::optional<net::Response> refuse_request_form(const net::Request& request) {
    // The content type is tested first, so a request with both faults gets 415, not 405.
    if (!is_supported_content_type(content_type(request)))
        return trailers_only({StatusCode::kInvalidArgument,
                              fmt::format("invalid gRPC request content-type \"{}\"", content_type(request))},
                             415);
    if (request.method != "POST")
        return trailers_only({StatusCode::kInternal, fmt::format("invalid gRPC request method \"{}\"", request.method)},
                             405);
    return std::nullopt;
}

// 2,000,000 hours are 7.2e18 ns, below the signed 64-bit maximum of about 9.22e18. Eight digits of
// minutes reach only about 6e18 ns, so hours are the one unit that needs a cap.
constexpr std::int64_t kLongestHours = 2'000'000;  // longer would overflow the nanosecond count

Status deadline_exceeded() { return {StatusCode::kDeadlineExceeded, "Deadline Exceeded"}; }

// When a call's "grpc-timeout", counted from the call's arrival, runs out.
std::optional<std::chrono::steady_clock::time_point> deadline_of(const net::Request& request) {
    auto timeout = parse_grpc_timeout(request.headers.value_or("grpc-timeout", ""));
    if (!timeout) return std::nullopt;
    return request.received_at + std::chrono::duration_cast<std::chrono::steady_clock::duration>(*timeout);
}

}  // namespace

std::optional<std::chrono::nanoseconds> parse_grpc_timeout(std::string_view text) {
    // One to eight digits plus the unit letter make 2 to 9 characters. "100m" splits into 100 and
    // 'm', giving 100 milliseconds; case matters, as "100M" is 100 minutes.
    if (text.size() < 2 || text.size() > 9) return std::nullopt;
    // At most eight digits: no overflow.
    auto parsed = frame::parse_decimal_int(text.substr(0, text.size() - 1), frame::SignRule::digits_only);
    if (!parsed) return std::nullopt;
    const std::int64_t amount = *parsed;
    using namespace std::chrono;
    switch (text.back()) {
        case 'H': return duration_cast<nanoseconds>(hours(std::min<std::int64_t>(amount, kLongestHours)));
        case 'M': return duration_cast<nanoseconds>(minutes(amount));
        case 'S': return duration_cast<nanoseconds>(seconds(amount));
        case 'm': return duration_cast<nanoseconds>(milliseconds(amount));
        case 'u': return duration_cast<nanoseconds>(microseconds(amount));
        case 'n': return nanoseconds(amount);
        default: return std::nullopt;
    }
}

// UNIMPLEMENTED, with a text that tells an unknown service from an unknown method of a known one.
Status Server::unknown_method_status(std::string_view path) const {
    std::string_view name = path;
    if (name.starts_with('/')) name.remove_prefix(1);
    auto slash = name.find('/');
    if (slash == std::string_view::npos)
        return {StatusCode::kUnimplemented, fmt::format("malformed method name: \"{}\"", path)};
    std::string_view service = name.substr(0, slash);
    std::string_view method = name.substr(slash + 1);
    // The slashes on both sides make the match exact: "/a.B/" does not match a method of service
    // "a.BC".
    std::string service_prefix = fmt::format("/{}/", service);
    // Keys are sorted, so if some method has this prefix, the first key not below the prefix is
    // one of them. One lookup therefore settles whether the service is known.
    auto first = methods_.lower_bound(service_prefix);
    bool known_service = first != methods_.end() && std::string_view(first->first).starts_with(service_prefix);
    if (!known_service) return {StatusCode::kUnimplemented, fmt::format("unknown service {}", service)};
    return {StatusCode::kUnimplemented, fmt::format("unknown method {} for service {}", method, service)};
}

bool is_grpc_request(const net::Request& request) {
    // Looser than is_supported_content_type on purpose of the split: HTTP/2 "application/grpc-web"
    // counts as gRPC here and is then refused with 415 by handle, rather than reaching the HTTP
    // handler.
    return request.version_major == 2 && content_type(request).starts_with(kGrpcContentType);
}

void Server::add_raw_method(std::string full_method, RawMethod method) {
    // Registering the same path again replaces the earlier method.
    methods_.insert_or_assign(std::move(full_method), std::move(method));
}

net::Response Server::handle(net::Request& request) const {
    if (auto refusal = refuse_request_form(request)) return *refusal;
    const auto deadline = deadline_of(request);
    // With no timeout this stays false. Reaching the exact instant counts as late, so "0S" is
    // refused before the method runs.
    auto past_deadline = [&] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
    if (past_deadline()) return trailers_only(deadline_exceeded());
    net::Response answer = run_method(request);
    // The method is not interrupted; its effects stand even when its answer is replaced here.
    if (past_deadline()) return trailers_only(deadline_exceeded());
    return answer;
}

net::Response Server::run_method(net::Request& request) const {
    auto found = methods_.find(request.path());
    if (found == methods_.end()) return trailers_only(unknown_method_status(request.path()));

    // On success the result is a view into request.body, so the body must stay untouched until the
    // method has returned.
    auto unpacked = unpack_unary(request.body, request.headers.value_or("grpc-encoding", ""), max_message_bytes_);
    if (auto* status = std::get_if<Status>(&unpacked)) return trailers_only(*status);

    std::variant<std::string, Status> answer;
    try {
        answer = found->second(std::get<std::string_view>(unpacked));
    } catch (const std::exception&) {
        // The exception's own text is kept out of the answer, so the caller sees only this fixed
        // message.
        return trailers_only({StatusCode::kUnknown, "grpc: method handler failed"});
    }
    if (auto* status = std::get_if<Status>(&answer)) {
        // A method that returns an OK status instead of bytes still owes the caller one message,
        // so an empty one is framed.
        if (status->code == StatusCode::kOk) return message_answer({});
        return trailers_only(*status);
    }
    return message_answer(std::get<std::string>(answer));
}

std::optional<net::Response> Server::early_answer(const net::Request& request) const {
    // Only size faults are answered early; everything else waits for the whole request, so that a
    // small request always gets its answer after the peer finished sending.
    if (!is_grpc_request(request) || !is_supported_content_type(content_type(request))) return std::nullopt;
    // The body may still be arriving; with fewer than five bytes there is no length to judge yet.
    auto prefix = read_prefix(request.body);
    if (!prefix) return std::nullopt;
    if (prefix->length > max_message_bytes_)
        return trailers_only(
            {StatusCode::kResourceExhausted,
             fmt::format("grpc: received message larger than max ({} vs. {})", prefix->length, max_message_bytes_)});
    // A unary request holds exactly one message: anything past it is refused rather than buffered.
    if (request.body.size() > kPrefixBytes + prefix->length)
        return trailers_only({StatusCode::kInternal, "grpc: more than one message in a unary request"});
    return std::nullopt;
}

net::Handler combined_handler(const Server& grpc, net::Handler http) {
    return [&grpc, http = std::move(http)](net::Request& request) {
        if (is_grpc_request(request)) return grpc.handle(request);
        return http(request);
    };
}

net::InlineAnswer combined_inline_answer(net::InlineAnswer http) {
    return [http = std::move(http)](net::Request& request) -> std::optional<net::Response> {
        // Nothing is returned for gRPC or when no HTTP hook was given; the empty hook must be
        // tested first, since calling an empty std::function throws.
        if (!http || is_grpc_request(request)) return std::nullopt;
        return http(request);
    };
}

net::EarlyAnswer combined_early_answer(const Server& grpc) {
    return [&grpc](const net::Request& request) { return grpc.early_answer(request); };
}

net::DeadlineOf combined_deadline() {
    return [](const net::Request& request) -> std::optional<net::RequestDeadline> {
        // A call that handle would refuse for its form gets no deadline, so the timer cannot
        // replace the 415 or 405 answer.
        if (!is_grpc_request(request) || refuse_request_form(request)) return std::nullopt;
        auto at = deadline_of(request);
        if (!at) return std::nullopt;
        // The answer is built in advance, so it is ready without the method's help when time runs
        // out.
        return net::RequestDeadline{*at, trailers_only(deadline_exceeded())};
    };
}

// The gRPC status of one of the listener's own refusals.
Status refusal_status(int http_status, std::string_view text) {
    switch (http_status) {
        // The listener's text is dropped here for a fixed one, while the other cases pass it on.
        case 503: return {StatusCode::kResourceExhausted, "server is busy"};
        case 413:
        case 431: return {StatusCode::kResourceExhausted, std::string(text)};
        case 408: return {StatusCode::kDeadlineExceeded, std::string(text)};
        default: return {StatusCode::kInternal, std::string(text)};
    }
}

net::RefusalAnswer combined_refusal_answer(net::RefusalAnswer http) {
    return [http = std::move(http)](const net::Request& request, int status, std::string_view text) {
        if (is_grpc_request(request)) return trailers_only(refusal_status(status, text));
        return http ? http(request, status, text) : net::plain_refusal(status, text);
    };
}

net::BodyLimit combined_body_limit(const Server& grpc, net::BodyLimit http) {
    return [&grpc, http = std::move(http)](const net::Request& request) -> std::size_t {
        // The prefix is added because the limit covers the whole body: the default 4,194,304
        // message bytes allow 4,194,309. The size is read on each call, not fixed when the hook is
        // made.
        if (is_grpc_request(request)) return grpc.max_message_bytes() + kPrefixBytes;
        return http ? http(request) : std::numeric_limits<std::size_t>::max();
    };
}

}  // namespace jox::grpc
