#include "frame/text_clip.hpp"

namespace jox::frame {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string clip_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t keep = limit;
    while (keep > 0 && is_continuation_byte(text[keep])) --keep;
    std::string out(text.substr(0, keep));
    out += "...[";
    out += std::to_string(text.size() - keep);
    out += " bytes cut]";
    return out;
}

}  // namespace jox::frame
