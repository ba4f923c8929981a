#pragma once
// Standard output: the lines the service prints by design, one whole line at a time.
#include <string_view>

namespace jox::log {

// `text` (its control characters escaped, so that it is one line) and a line end in one write, flushed,
// so that lines of several threads never mix.
void print_line(std::string_view text);

}  // namespace jox::log
