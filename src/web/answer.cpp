/*
 * Builds the status, message and result that handlers answer with, logs the cause of a failure
 * where one is given, and passes the finished answer to the response writer.
 */
#include "web/answer.hpp"

#include <utility>

#include "frame/log.hpp"

namespace jox::web {
namespace {

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::not_found: return "not_found";
        case ErrorKind::invalid_input: return "invalid_input";
        case ErrorKind::unavailable: return "unavailable";
        case ErrorKind::internal: break;
    }
    // Reached by internal and by any value outside the enum, so the log field is never empty.
    return "internal";
}

}  // namespace

Answer ok(Json result) { return Answer{200, std::string(kResponseSuccess), std::move(result)}; }

Answer fail(std::string message, int status) { return Answer{status, std::move(message), nullptr}; }

void log_failure(std::string_view context, const Error& error) {
    log::error(context, {{"error", error.message}, {"kind", std::string(kind_name(error.kind))}});
}

// The client sees only the message; the error's own text goes to the log.
Answer fail_logged(std::string message, const Error& error) {
    log_failure(message, error);
    return fail(std::move(message));
}

void respond(Context& ctx, const Answer& answer) { respond(ctx, answer.status, answer.message, answer.result); }

}  // namespace jox::web
