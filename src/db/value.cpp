/*
 * Reads a database value as text, integer or double, whichever alternative it holds. The number
 * readers report failure through their result, while the text reader has no failure and gives
 * empty text for NULL.
 */
#include "db/value.hpp"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace jox::db {

// NULL and empty text look the same in the result; call is_null first where that matters.
std::string value_as_text(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
    return {};
}

bool value_as_int(const Value& v, int64_t& out) {
    if (auto* i = std::get_if<int64_t>(&v)) {
        out = *i;
        return true;
    }
    if (auto* d = std::get_if<double>(&v)) {
        // The fraction is dropped toward zero: 2.9 gives 2 and -2.9 gives -2.
        out = static_cast<int64_t>(*d);
        return true;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        const char* end = s->data() + s->size();
        auto [ptr, ec] = std::from_chars(s->data(), end, out);
        // The whole text must be a number. For "12a" from_chars has already stored 12 in out, so
        // out means something only when the result is true.
        if (ec == std::errc() && ptr == end) return true;
        // PostgreSQL's text form of a boolean is "t" or "f".
        if (*s == "t" || *s == "true") return out = 1, true;
        if (*s == "f" || *s == "false") return out = 0, true;
        return false;
    }
    return false;
}

bool value_as_double(const Value& v, double& out) {
    if (auto* d = std::get_if<double>(&v)) {
        out = *d;
        return true;
    }
    if (auto* i = std::get_if<int64_t>(&v)) {
        // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
        out = static_cast<double>(*i);
        return true;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        const char* end = s->data() + s->size();
        auto [ptr, ec] = std::from_chars(s->data(), end, out);
        return ec == std::errc() && ptr == end;
    }
    return false;
}

}  // namespace jox::db
