#pragma once
// What a handler answers: status, message and result of the response envelope.
#include <string>
#include <string_view>

#include "frame/result.hpp"
#include "web/context.hpp"
#include "web/json.hpp"
#include "web/response.hpp"

namespace jox::web {

struct Answer {
    int status = 200;
    std::string message{kResponseSuccess};
    Json result;  // null unless set
};

// 200 "Response success" with `result`.
Answer ok(Json result = nullptr);
// `status` (400 unless given) with `message` and a null result.
Answer fail(std::string message, int status = 400);
// Logs `context` with the error's text and kind to the structured logger (error level).
void log_failure(std::string_view context, const Error& error);
// log_failure(message, error), then fail(message).
Answer fail_logged(std::string message, const Error& error);

// Writes the answer as the response envelope.
void respond(Context& ctx, const Answer& answer);

}  // namespace jox::web
