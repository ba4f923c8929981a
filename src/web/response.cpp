#include "web/response.hpp"

#include <charconv>

namespace jox::web {

// Written as dump() writes the object {"code", "message", "result"}, without building that object (and
// copying the result into it) first.
std::string envelope_body(int code, std::string_view message, const Json& result) {
    std::string out;
    out += "{\"code\":";
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, code).ptr);
    out += ",\"message\":";
    append_quoted(out, message);
    out += ",\"result\":";
    append_dump(out, result);
    out += '}';
    return out;
}

void respond(Context& ctx, int code, std::string_view message, const Json& result) {
    ctx.write(code, kJsonContentType, envelope_body(code, message, result));
}

}  // namespace jox::web
