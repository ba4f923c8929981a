/*
 * Supplies the shared steps a connection needs around a request: its body limit, the call that
 * answers it, and the answers given without the handler. Refusals pass through one function that
 * prefers the configured hook, and the plain-text forms all end in the same builder. Nothing here
 * keeps state; the functions work from the context and request passed in.
 */
#include "net/session_context.hpp"

#include <algorithm>
#include <exception>

#include "frame/log.hpp"
#include "frame/text_clip.hpp"
#include "frame/thread_role.hpp"

namespace jox::net {

Response plain_refusal(int status, std::string_view text) {
    Response response = plain_answer(status, std::string(text));
    if (status == 503) response.headers.add("Retry-After", "1");
    return response;
}

// Exceptions from the hook are not caught here, unlike those of the handler and the inline answer;
// they reach the caller.
Response refusal(const SessionContext& context, const Request& request, int status, std::string_view text) {
    if (context.options.refusal_answer) return context.options.refusal_answer(request, status, text);
    return plain_refusal(status, text);
}

Response busy_answer(const SessionContext& context, const Request& request) {
    return refusal(context, request, 503, "Service Unavailable");
}

std::size_t body_limit_of(const SessionContext& context, const Request& request) {
    const std::size_t ceiling = context.options.max_body_bytes;
    if (!context.options.body_limit) return ceiling;
    // The hook can only lower the limit: with a ceiling of 64 MiB, an answer of 100 MiB still
    // gives 64 and one of 1 MiB gives 1.
    return std::min(ceiling, context.options.body_limit(request));
}

Response call_handler(const SessionContext& context, Request& request) {
    frame::expect_off_network_thread("request handler");
    try {
        return context.handler(request);
    } catch (const std::exception&) {
        return plain_answer(500, "Internal Server Error");
    } catch (...) {
        return plain_answer(500, "Internal Server Error");
    }
}

std::optional<Response> answer_inline(const SessionContext& context, Request& request) {
    if (!context.options.inline_answer) return std::nullopt;
    try {
        return context.options.inline_answer(request);
    } catch (const std::exception&) {
        // A throw yields an answer, not nullopt, so the request does not go on to a worker as
        // well.
        return plain_answer(500, "Internal Server Error");
    } catch (...) {
        return plain_answer(500, "Internal Server Error");
    }
}

bool is_writable_field(std::string_view name, std::string_view value) {
    auto unsafe = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    return !name.empty() && std::none_of(name.begin(), name.end(), unsafe) &&
           std::none_of(value.begin(), value.end(), unsafe);
}

Peer peer_of(const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code error;
    auto endpoint = socket.remote_endpoint(error);
    // With no remote endpoint to read, the address stays empty and the port 0.
    if (error) return {};
    auto address = endpoint.address();
    // is_v6() has to be tested first, since to_v6() throws on an IPv4 address.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return {address.to_string(), endpoint.port()};
}

void log_step_fault(std::string_view protocol, std::string_view what) {
    log::warn(std::string(protocol) + " connection ended by a fault: " + frame::clip_text(what));
}

Response plain_answer(int status, std::string text) {
    Response response;
    response.status = status;
    response.headers.add("Content-Type", "text/plain; charset=utf-8");
    response.body = std::move(text);
    response.body += '\n';
    return response;
}

}  // namespace jox::net
