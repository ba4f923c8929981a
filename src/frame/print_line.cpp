#include "frame/print_line.hpp"

#include <cstdio>
#include <string>

namespace jox::log {

void print_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace jox::log
