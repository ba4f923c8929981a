#pragma once
// The two loggers of the process: the structured logger (logs/info.log, logs/error.log, JSON lines on
// standard output) and the levelled start-up file logger. Never pass a secret to either.
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace jox::log {

// A text field of a structured entry: key and value.
using Field = std::pair<std::string_view, std::string>;
using Fields = std::initializer_list<Field>;

void debug(std::string_view msg, Fields fields = {}, std::source_location where = std::source_location::current());
void info(std::string_view msg, Fields fields = {}, std::source_location where = std::source_location::current());
void warn(std::string_view msg, Fields fields = {}, std::source_location where = std::source_location::current());
void error(std::string_view msg, Fields fields = {}, std::source_location where = std::source_location::current());

// Levelled file logger (start-up log): one line with prefix, date and time, the text, a newline.
void file_println(std::string_view text);

}  // namespace jox::log
