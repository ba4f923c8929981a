/*
 * Splits a query or form body into pairs before decoding either side, so an escaped "&" or "="
 * stays inside its key or value, and drops a bad pair without failing the rest.
 */
#include "web/url_values.hpp"

#include "frame/hex.hpp"

namespace jox::web {

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has i + 2 = 2 and size 2, so it is
            // refused.
            if (i + 2 >= text.size()) return std::nullopt;
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%2B" gives 2 * 16 + 11 = 43, a literal "+" that the blank rule below never sees.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

FormValues parse_form_values(std::string_view encoded) {
    FormValues values;
    while (!encoded.empty()) {
        std::size_t amp = encoded.find('&');
        std::string_view pair = encoded.substr(0, amp);
        encoded = amp == std::string_view::npos ? std::string_view{} : encoded.substr(amp + 1);
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        // The first "=" splits, so "a=b=c" gives "a" -> "b=c", and "flag" alone gets an empty
        // value.
        std::size_t eq = pair.find('=');
        std::string_view raw_key = pair.substr(0, eq);
        std::string_view raw_value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        auto key = percent_decode(raw_key, true);
        auto value = percent_decode(raw_value, true);
        if (!key || !value) continue;
        values[*key].push_back(std::move(*value));
    }
    return values;
}

std::optional<std::string> first_value(const FormValues& values, std::string_view key) {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

}  // namespace jox::web
