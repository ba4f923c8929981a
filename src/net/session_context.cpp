#include "net/session_context.hpp"

#include <exception>

namespace jox::net {

Response call_handler(const SessionContext& context, Request& request) {
    try {
        return context.handler(request);
    } catch (const std::exception&) {
        return plain_answer(500, "Internal Server Error");
    } catch (...) {
        return plain_answer(500, "Internal Server Error");
    }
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
