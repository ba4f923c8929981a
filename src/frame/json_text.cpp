/*
 * Writes JSON string literals and numbers, and checks UTF-8 by decoding it. The quoting loop looks
 * up ASCII bytes in a table built at compile time, and passes everything else to the same sequence
 * check that the plain repair of invalid text uses. Bytes that may stay as they are collect in a
 * run, which is copied just before the next escape and once more at the end.
 */
#include "frame/json_text.hpp"

#include <charconv>
#include <cmath>

namespace jox {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

void append_unicode_escape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}

void append_ascii(std::string& out, unsigned char c, const JsonQuoting& how) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    const bool html = c == '<' || c == '>' || c == '&';
    if (c < 0x20 || (c == 0x7F && how.escape_delete) || (html && how.browser_safe)) append_unicode_escape(out, c);
    else out += static_cast<char>(c);
}

void append_sequence(std::string& out, std::string_view sequence, const JsonQuoting& how) {
    // U+2028 and U+2029 end lines in script source embedded in a page.
    if (how.browser_safe && sequence == kLineSeparator) append_unicode_escape(out, 0x2028);
    else if (how.browser_safe && sequence == kParagraphSeparator) append_unicode_escape(out, 0x2029);
    else out += sequence;
}

}  // namespace

// The lead byte fixes the length and the smallest code allowed for it; continuation bytes then add
// six bits each. The caller must pass an index inside the text, since the lead is read before any
// bounds check.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t need;
    unsigned min_code;
    unsigned code;
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        min_code = 0x80;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        min_code = 0x800;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        min_code = 0x10000;
        code = lead & 0x07;
    } else return 0;
    // A sequence cut off by the end of the text is invalid, and this test keeps the loop below
    // within bounds.
    if (i + need > text.size()) return 0;
    for (std::size_t k = 1; k < need; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // E0 80 80 has the right bit pattern but decodes to 0, below the 0x800 minimum for three
    // bytes, so it is refused.
    if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return need;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += kReplacement;
            // Only one byte is skipped, so a valid character right after a bad lead byte is still
            // found; a broken sequence can yield several replacements.
            ++i;
        } else {
            out += text.substr(i, length);
            i += length;
        }
    }
    return out;
}

namespace {

// Bytes a JSON string literal carries as they are under `how`.
constexpr bool is_plain_ascii(unsigned char c, const JsonQuoting& how) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
    if (c == 0x7F) return !how.escape_delete;
    if (c == '<' || c == '>' || c == '&') return !how.browser_safe;
    return true;
}

// The same, looked up: one table for each combination of the flags it depends on.
struct PlainAscii {
    bool plain[0x80] = {};
};

constexpr PlainAscii plain_ascii_table(bool escape_delete, bool browser_safe) {
    PlainAscii table;
    JsonQuoting how;
    how.escape_delete = escape_delete;
    how.browser_safe = browser_safe;
    for (unsigned c = 0; c < 0x80; ++c) table.plain[c] = is_plain_ascii(static_cast<unsigned char>(c), how);
    return table;
}

// The order must match the index in plain_ascii_of: escape_delete adds 1 and browser_safe adds 2,
// so log quoting uses entry 1 and browser quoting entry 2.
constexpr PlainAscii kPlainAscii[4] = {plain_ascii_table(false, false), plain_ascii_table(true, false),
                                       plain_ascii_table(false, true), plain_ascii_table(true, true)};

const PlainAscii& plain_ascii_of(const JsonQuoting& how) {
    return kPlainAscii[(how.escape_delete ? 1 : 0) + (how.browser_safe ? 2 : 0)];
}

}  // namespace

// Runs of bytes that need no escape are copied in one append each.
void append_json_quoted(std::string& out, std::string_view text, const JsonQuoting& how) {
    out += '"';
    const PlainAscii& table = plain_ascii_of(how);
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    // Copies the bytes from run up to i; it must be called before i moves past the byte being
    // escaped.
    auto copy_run = [&] { out.append(text.data() + run, i - run); };
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (table.plain[c]) {
                ++i;
                continue;
            }
            copy_run();
            append_ascii(out, c, how);
            // The escaped byte is already written, so the next run starts behind it.
            run = ++i;
            continue;
        }
        std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            copy_run();
            if (how.escaped_replacement) out += "\\ufffd";
            else out += kReplacement;
            run = ++i;
            continue;
        }
        std::string_view sequence = text.substr(i, length);
        // The separators are valid UTF-8 and would otherwise stay in the run; other sequences are
        // copied unchanged.
        if (how.browser_safe && (sequence == kLineSeparator || sequence == kParagraphSeparator)) {
            copy_run();
            append_sequence(out, sequence, how);
            run = i += length;
            continue;
        }
        i += length;
    }
    copy_run();
    out += '"';
}

std::string format_json_double(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    double magnitude = std::fabs(value);
    // Zero is excluded because it is below 1e-6 yet must be written in fixed form.
    bool exponent_form = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
    auto format = exponent_form ? std::chars_format::scientific : std::chars_format::fixed;
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // One-digit negative exponents are written without the padding zero: 1e-7, not 1e-07.
    std::size_t n = text.size();
    // In "1e-07" the last four characters are "e-07", so the zero is erased; "1e-10" has a 1 in
    // that place and stays.
    if (exponent_form && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
        text.erase(n - 2, 1);
    }
    return text;
}

}  // namespace jox
