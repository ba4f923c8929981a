#pragma once
// Texts that come from outside (request lines, fault messages that quote their input) are cut before
// they reach a log or an answer, so that a client cannot make either grow with what it sends, and their
// control characters are escaped before they reach standard output or a plain-text log.
#include <cstddef>
#include <string>
#include <string_view>

namespace jox::frame {

inline constexpr std::size_t kLogTextLimit = 2048;  // a URI or text in a log line
inline constexpr std::size_t kExcerptLimit = 128;   // input quoted in an error answer

// `text` when it fits in `limit` bytes; else its first bytes (never half a UTF-8 sequence) followed by
// a marker that says how much was cut.
std::string clip_text(std::string_view text, std::size_t limit = kLogTextLimit);

// `text` with its control characters written out, so that it prints as exactly one line and moves no
// terminal: "\n", "\r" and "\t" for those three, "\xHH" for the other C0 controls and DEL, "\u00HH"
// for the C1 controls (UTF-8 C2 80 to C2 9F). Everything else, backslashes included, stays as it is.
std::string escape_controls(std::string_view text);

}  // namespace jox::frame
