#pragma once
// Texts that come from outside (request lines, fault messages that quote their input) are cut before
// they reach a log or an answer, so that a client cannot make either grow with what it sends.
#include <cstddef>
#include <string>
#include <string_view>

namespace jox::frame {

inline constexpr std::size_t kLogTextLimit = 2048;   // a URI or text in a log line
inline constexpr std::size_t kExcerptLimit = 128;    // input quoted in an error answer

// `text` when it fits in `limit` bytes; else its first bytes (never half a UTF-8 sequence) followed by
// a marker that says how much was cut.
std::string clip_text(std::string_view text, std::size_t limit = kLogTextLimit);

}  // namespace jox::frame
