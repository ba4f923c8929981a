#pragma once
// Encoding of structured log entries: the console form of the files and the JSON form of standard output.
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/log_sink.hpp"

namespace jox::log {

enum class Level { debug, info, warn, error };

// "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

struct Entry {
    Level level = Level::info;
    TimePoint time;
    std::string site;  // "lastdir/file.cpp:line"
    std::string msg;
    std::vector<std::pair<std::string, std::string>> fields;
};

// Local time as "YYYY-MM-DD HH:MM:SS" (no fraction).
std::string format_local_ts(TimePoint time);
// "lastdir/file.cpp:line" of a source location.
std::string call_site(const std::source_location& where);
// `text` as a JSON string literal, quotes included; invalid UTF-8 becomes U+FFFD.
std::string json_quote(std::string_view text);

// One entry as the encoders read it: views of the caller's texts, nothing copied.
struct FieldView {
    std::string_view key;
    std::string_view value;
};
struct EntryView {
    Level level = Level::info;
    TimePoint time;
    std::string_view site;  // "lastdir/file.cpp:line"
    std::string_view msg;
    const FieldView* fields = nullptr;
    std::size_t field_count = 0;
};

// Appends "lastdir/file.cpp:line" of a source location to `out`.
void append_call_site(std::string& out, const std::source_location& where);

// time TAB level TAB site TAB msg [TAB {"key": "value", ...}] newline, appended to `out`.
void append_console(std::string& out, const EntryView& entry);
// {"level":..,"ts":..,"file":..,"msg":.., fields...} newline, appended to `out`.
void append_json(std::string& out, const EntryView& entry);

// The same for an owned entry.
std::string encode_console(const Entry& entry);
std::string encode_json(const Entry& entry);

}  // namespace jox::log
