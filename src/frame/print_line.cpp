#include "frame/print_line.hpp"

#include <cstdio>
#include <string>

#include "frame/text_clip.hpp"

namespace jox::log {

void print_line(std::string_view text) {
    // Printed texts may carry request texts: escaped, a text stays one line.
    std::string line = frame::escape_controls(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace jox::log
