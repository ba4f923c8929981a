#include "web/bind.hpp"

#include <cctype>

#include "frame/strict_json.hpp"
#include "web/response.hpp"

namespace jox::web::detail {

Result<Json> parse_json_body(std::string_view body) {
    bool blank = body.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (blank) return make_error("request body is empty");
    // Depth and size are checked before a tree is built: a deep or huge body costs nothing to refuse.
    if (auto limits = frame::check_json_limits(body); !limits) return make_error("request body: " + limits.message());
    try {
        // Invalid UTF-8 inside a text reads as U+FFFD rather than refusing the whole body.
        const std::string text = replace_invalid_utf8(body);
        auto document = Json::parse(text);
        // A repeated key would silently let its last value win.
        if (auto strict = frame::check_strict_json(text); !strict)
            return make_error("request body: " + strict.message());
        return document;
    } catch (const Json::parse_error& error) {
        return make_error("request body is not valid JSON (at byte " + std::to_string(error.byte) + ")");
    } catch (const Json::exception&) {  // a number out of range; its text would quote the number
        return make_error("request body is not valid JSON (a number is out of range)");
    }
}

Status join_problems(const std::vector<std::string>& problems) {
    if (problems.empty()) return {};
    std::string text;
    for (const auto& problem : problems) {
        if (!text.empty()) text += "; ";
        text += problem;
    }
    return make_error(std::move(text));
}

}  // namespace jox::web::detail

namespace jox::web {

FormValues form_values(Context& ctx) {
    FormValues merged;
    if (media_type(ctx.request().headers.value_or("Content-Type", "")) == "application/x-www-form-urlencoded")
        merged = parse_form_values(ctx.body());
    for (const auto& [key, values] : ctx.query_values()) {
        auto& target = merged[key];
        target.insert(target.end(), values.begin(), values.end());
    }
    return merged;
}

BodyKind body_kind(const Context& ctx) {
    if (ctx.method() == "GET") return BodyKind::query;
    std::string type = media_type(ctx.request().headers.value_or("Content-Type", ""));
    if (type == "application/json") return BodyKind::json;
    if (type == "multipart/form-data") return BodyKind::multipart;
    if (type == "application/x-www-form-urlencoded") return BodyKind::form;
    return BodyKind::query;
}

bool answer_bind_failure(Context& ctx, const Status& status) {
    if (status) return true;
    respond(ctx, 400, status.message());
    ctx.abort();
    return false;
}

}  // namespace jox::web
