#pragma once
// Standard output and error: the lines the service prints by design, one whole line at a time.
#include <string_view>

namespace jox::log {

// `text` (its control characters escaped, so that it is one line) and a line end, handed to the writer
// of standard output with the other lines there (standard_output_sink()): written whole, in order,
// never mixed with another thread's line, and dropped and counted rather than wait when standard output
// takes no lines.
void print_line(std::string_view text);
// The same on standard error (standard_error_sink()).
void print_error_line(std::string_view text);

}  // namespace jox::log
