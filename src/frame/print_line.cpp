#include "frame/print_line.hpp"

#include <string>

#include "frame/log_sink.hpp"
#include "frame/text_clip.hpp"

namespace jox::log {

namespace {

void print_to(LineSink& sink, std::string_view text) {
    // Printed texts may carry request texts: escaped, a text stays one line.
    std::string line = frame::escape_controls(text);
    line += '\n';
    sink.write(line);
}

}  // namespace

void print_line(std::string_view text) { print_to(*standard_output_sink(), text); }

void print_error_line(std::string_view text) { print_to(*standard_error_sink(), text); }

}  // namespace jox::log
