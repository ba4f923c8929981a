#pragma once
// JSON string literals and the UTF-8 checks behind them, shared by the log encoder, the answer writer
// and the stored-row texts.
#include <cstddef>
#include <string>
#include <string_view>

namespace jox {

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF are not).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);
// `text` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// What a JSON string literal escapes beyond the quote, the backslash and the control characters.
struct JsonQuoting {
    // <, > and & as \u003c, \u003e and \u0026, U+2028/U+2029 escaped: so that an answer is safe inside an HTML page.
    bool browser_safe = false;
    // Invalid UTF-8 as the escape \ufffd rather than the raw U+FFFD character.
    bool escaped_replacement = false;
    // DEL (0x7F) as \u007f.
    bool escape_delete = false;
};

// The answers' and stored rows' form.
inline constexpr JsonQuoting kBrowserJson{.browser_safe = true, .escaped_replacement = true};
// The log lines' form.
inline constexpr JsonQuoting kLogJson{.escape_delete = true};

// Shortest text of a double that reads back to the same value: fixed form between 1e-6 and 1e21,
// exponent form outside (1e-7, 1e+21). Not-a-number and infinities have no JSON form: "null".
std::string format_json_double(double value);

// Appends `text` as a JSON string literal, quotes included; invalid UTF-8 becomes U+FFFD.
void append_json_quoted(std::string& out, std::string_view text, const JsonQuoting& how);

}  // namespace jox
