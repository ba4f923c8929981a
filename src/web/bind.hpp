#pragma once
// Request binding: a JSON body, a query string or a form into a request record, then the record's
// rules. A record declares each field once, with its key and rules:
//
//   struct AccountDto {
//       std::string username;
//       std::string password;
//       static auto binding() {
//           return web::fields(web::field("username", &AccountDto::username).required().length(3, 10),
//                              web::field("password", &AccountDto::password).required().length(6, 16));
//       }
//   };
//
//   auto body = web::bind_body<AccountDto>(ctx);  // Result<AccountDto>; the error says what did not bind
//
// Rules: required() refuses the zero value (empty text, 0, false, empty list); min/max/length bound a
// text's length in characters (Unicode code points), a number's value or a list's item count.
// JSON keys match exactly, else without regard to case; unknown keys are ignored; null leaves the
// field as it is; a value of the wrong type does not bind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/result.hpp"
#include "frame/utils.hpp"
#include "web/context.hpp"
#include "web/field_codec.hpp"
#include "web/json.hpp"
#include "web/url_values.hpp"

namespace jox::web {

template <class Owner, class T>
struct FieldRule {
    using Codec = FieldCodec<T>;

    constexpr FieldRule(std::string_view key_, T Owner::*member_) : key(key_), member(member_) {}

    std::string_view key;
    T Owner::*member;
    bool is_required = false;
    std::optional<std::int64_t> min_value;
    std::optional<std::int64_t> max_value;

    constexpr FieldRule required() const {
        return with([](FieldRule& r) { r.is_required = true; });
    }
    constexpr FieldRule min(std::int64_t n) const {
        return with([n](FieldRule& r) { r.min_value = n; });
    }
    constexpr FieldRule max(std::int64_t n) const {
        return with([n](FieldRule& r) { r.max_value = n; });
    }
    constexpr FieldRule length(std::int64_t lo, std::int64_t hi) const { return min(lo).max(hi); }

    Status assign_json(const Json& value, Owner& out) const {
        if (value.is_null()) return {};
        if (!Codec::from_json(value, out.*member)) return wrong_type();
        return {};
    }

    Status assign_texts(const FormValues& values, Owner& out) const {
        auto it = values.find(key);
        if (it == values.end() || it->second.empty()) return {};
        bool ok;
        if constexpr (requires { Codec::from_texts(it->second, out.*member); })
            ok = Codec::from_texts(it->second, out.*member);
        else ok = Codec::from_text(it->second.front(), out.*member);
        return ok ? Status{} : wrong_type();
    }

    // The first rule the field breaks, if any.
    std::optional<std::string> check(const Owner& record) const {
        const T& value = record.*member;
        if (is_required && Codec::is_zero(value)) return std::string(key) + " is required";
        double size = Codec::measure(value);
        if (min_value && size < static_cast<double>(*min_value)) return Codec::at_least(key, *min_value);
        if (max_value && size > static_cast<double>(*max_value)) return Codec::at_most(key, *max_value);
        return std::nullopt;
    }

private:
    template <class Change>
    constexpr FieldRule with(Change change) const {
        FieldRule copy = *this;
        change(copy);
        return copy;
    }
    Status wrong_type() const { return make_error(std::string(key) + " must be " + std::string(Codec::kind)); }
};

template <class Owner, class T>
constexpr FieldRule<Owner, T> field(std::string_view key, T Owner::*member) {
    return FieldRule<Owner, T>{key, member};
}

template <class... Rules>
constexpr std::tuple<Rules...> fields(Rules... rules) {
    return std::tuple<Rules...>(rules...);
}

template <class T>
concept Bindable = requires {
    T::binding();
};

namespace detail {

template <Bindable T, class Visit>
void for_each_field(Visit&& visit) {
    std::apply([&](const auto&... rule) { (visit(rule), ...); }, T::binding());
}

Result<Json> parse_json_body(std::string_view body);
Status join_problems(const std::vector<std::string>& problems);

template <Bindable T>
Status assign_json_member(const std::string& key, const Json& value, T& out) {
    Status status;
    bool matched = false;
    for_each_field<T>([&](const auto& rule) {
        if (!matched && rule.key == key) {
            matched = true;
            status = rule.assign_json(value, out);
        }
    });
    for_each_field<T>([&](const auto& rule) {
        if (!matched && frame::equal_ignoring_case(rule.key, key)) {
            matched = true;
            status = rule.assign_json(value, out);
        }
    });
    return status;
}

}  // namespace detail

// Every rule of the record; all broken rules are named, one per field.
template <Bindable T>
Status validate(const T& record) {
    std::vector<std::string> problems;
    detail::for_each_field<T>([&](const auto& rule) {
        if (auto problem = rule.check(record)) problems.push_back(std::move(*problem));
    });
    return detail::join_problems(problems);
}

template <Bindable T>
Status bind_json_text(std::string_view body, T& out) {
    auto document = detail::parse_json_body(body);
    if (!document) return document.error();
    if (!document->is_null()) {
        if (!document->is_object()) return make_error("request body must be a JSON object");
        for (auto it = document->begin(); it != document->end(); ++it) {
            if (auto assigned = detail::assign_json_member(it.key(), it.value(), out); !assigned) return assigned;
        }
    }
    return validate(out);
}

template <Bindable T>
Status bind_form_values(const FormValues& values, T& out) {
    Status status;
    detail::for_each_field<T>([&](const auto& rule) {
        if (status) status = rule.assign_texts(values, out);
    });
    if (!status) return status;
    return validate(out);
}

// ---- On a request ----

// The fields of a form body followed by those of the query (a body value comes first).
FormValues form_values(Context& ctx);
// Which reader a request takes: JSON for a JSON body, the form for form bodies, the query otherwise.
enum class BodyKind { json, form, multipart, query };
BodyKind body_kind(const Context& ctx);
// Answers 400 with the envelope carrying the reason and stops the chain; false when `status` failed.
bool answer_bind_failure(Context& ctx, const Status& status);

template <Bindable T>
Status should_bind_json(const Context& ctx, T& out) {
    return bind_json_text(ctx.body(), out);
}

template <Bindable T>
Status should_bind_query(const Context& ctx, T& out) {
    return bind_form_values(ctx.query_values(), out);
}

// By the request: GET reads the query; otherwise by Content-Type (JSON, urlencoded or multipart form,
// else the query).
template <Bindable T>
Status should_bind(Context& ctx, T& out) {
    switch (body_kind(ctx)) {
        case BodyKind::json: return should_bind_json(ctx, out);
        case BodyKind::multipart: {
            auto form = ctx.multipart_form();
            if (!form) return form.error();
            return bind_form_values((*form)->values, out);
        }
        case BodyKind::form: return bind_form_values(form_values(ctx), out);
        case BodyKind::query: break;
    }
    return should_bind_query(ctx, out);
}

namespace detail {
template <Bindable T, class Fill>
Result<T> bound(Fill fill) {
    T record{};
    if (Status status = fill(record); !status) return invalid_input_error(status.message());
    return record;
}
}  // namespace detail

// A request record bound from the request (by its content type, as should_bind), from a JSON body
// whatever the content type, or from the query string; the error (invalid_input) says what did not bind.
template <Bindable T>
Result<T> bind_body(Context& ctx) {
    return detail::bound<T>([&](T& record) { return should_bind(ctx, record); });
}
template <Bindable T>
Result<T> bind_json_body(const Context& ctx) {
    return detail::bound<T>([&](T& record) { return should_bind_json(ctx, record); });
}
template <Bindable T>
Result<T> bind_query(const Context& ctx) {
    return detail::bound<T>([&](T& record) { return should_bind_query(ctx, record); });
}
// A JSON text bound into a record (bodies read elsewhere, tests).
template <Bindable T>
Result<T> bind_json_text(std::string_view body) {
    return detail::bound<T>([&](T& record) { return bind_json_text(body, record); });
}

}  // namespace jox::web
