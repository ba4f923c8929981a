/*
 * Holds two independent passes over a text, each building a new string: one shortens it, the other
 * rewrites control characters. Escaping can make a text up to four times as long (one byte becomes
 * "\x1b"), so a limit applied before it does not bound the escaped length.
 */
#include "frame/text_clip.hpp"

#include <fmt/format.h>

namespace jox::frame {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string clip_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // text[keep] is the first byte dropped. While it is a continuation byte the cut lies inside a
    // sequence, so the cut moves back to the lead byte: "abc€" (6 bytes) with limit 4 keeps 3 and
    // reports 3 cut.
    std::size_t keep = limit;
    while (keep > 0 && is_continuation_byte(text[keep])) --keep;
    std::string out(text.substr(0, keep));
    out += "...[";
    out += std::to_string(text.size() - keep);
    out += " bytes cut]";
    return out;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a signed char from 0x80 up would be negative and pass for a control
        // below 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            out += fmt::format("\\u00{:02x}", static_cast<unsigned char>(text[++i]));
        else out += text[i];
    }
    return out;
}

}  // namespace jox::frame
