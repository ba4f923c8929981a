#include "web/response.hpp"

namespace jox::web {

std::string envelope_body(int code, std::string_view message, const Json& result) {
    Json envelope = Json::object();
    envelope["code"] = code;
    envelope["message"] = std::string(message);
    envelope["result"] = result;
    return dump(envelope);
}

void respond(Context& ctx, int code, std::string_view message, Json result) {
    ctx.write(code, kJsonContentType, envelope_body(code, message, result));
}

}  // namespace jox::web
