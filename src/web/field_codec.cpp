#include "web/field_codec.hpp"

#include <charconv>
#include <cmath>

namespace jox::web {

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t need = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        bool valid = need > 0 && i + need <= text.size();
        for (std::size_t k = 1; valid && k < need; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        i += valid ? need : 1;
        ++count;
    }
    return count;
}

namespace text_reader {

namespace {

template <class T>
bool read_whole(std::string_view text, T& out) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool read_int(std::string_view text, std::int64_t& out) { return read_whole(text, out); }

bool read_uint(std::string_view text, std::uint64_t& out) {
    if (!text.empty() && text.front() == '-') return false;
    return read_whole(text, out);
}

bool read_double(std::string_view text, double& out) {
    if (!read_whole(text, out)) return false;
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
