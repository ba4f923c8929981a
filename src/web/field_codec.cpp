/*
 * Turns query and form text into numbers and booleans for the codecs, reporting text that does not
 * fit by returning false. Unsigned and floating values share read_whole(), which demands that the
 * entire text is consumed.
 */
#include "web/field_codec.hpp"

#include <charconv>
#include <cmath>

#include "frame/utils.hpp"
#include "frame/validators.hpp"

namespace jox::web {

std::size_t code_point_count(std::string_view text) { return frame::count_code_points(text); }

namespace text_reader {

namespace {

template <class T>
bool read_whole(std::string_view text, T& out) {
    // std::from_chars takes no leading plus, so one is dropped here: "+12" reads as 12, while
    // "12x" fails because parsing stops before the x.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool read_int(std::string_view text, std::int64_t& out) {
    auto value = frame::parse_decimal_int(text, frame::SignRule::plus_then_minus);
    if (value) out = *value;
    return value.ok();
}

bool read_uint(std::string_view text, std::uint64_t& out) {
    if (!text.empty() && text.front() == '-') return false;
    return read_whole(text, out);
}

bool read_double(std::string_view text, double& out) {
    if (!read_whole(text, out)) return false;
    // std::from_chars accepts "inf" and "nan"; these are refused, though out has already been
    // overwritten.
    return std::isfinite(out);
}

bool read_bool(std::string_view text, bool& out) {
    for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"})
        if (text == yes) return (out = true, true);
    for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"})
        if (text == no) return (out = false, true);
    return false;
}

}  // namespace text_reader

}  // namespace jox::web
