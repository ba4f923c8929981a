/*
 * Turns log entries into finished lines of text, either tab-separated or as one JSON object. Both
 * encoders append to a caller's string and read the entry through views, so a buffer can be reused
 * and no text is copied first. Entries that own their strings are wrapped in such views and take
 * the same path, which keeps the two forms identical.
 */
#include "frame/log_format.hpp"

#include <charconv>
#include <ctime>
#include <vector>

#include "frame/json_text.hpp"
#include "frame/local_time_text.hpp"

namespace jox::log {
namespace {

void append_local_ts(std::string& out, TimePoint time) {
    // One formatter per thread, so its state needs no lock. The time is floored, so 12:00:00.9
    // shows as 12:00:00.
    thread_local LocalTimeText stamp("%Y-%m-%d %H:%M:%S");
    out += stamp.at(std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time)));
}

void append_quoted(std::string& out, std::string_view text) { append_json_quoted(out, text, kLogJson); }

// The views point into `entry`, which must outlive them unchanged.
std::vector<FieldView> field_views(const Entry& entry) {
    std::vector<FieldView> views;
    views.reserve(entry.fields.size());
    for (const auto& [key, value] : entry.fields) views.push_back({key, value});
    return views;
}

template <class Append>
std::string encode_owned(const Entry& entry, Append append) {
    // Kept in a local because EntryView holds only a pointer to the array, which must last until
    // append returns.
    auto fields = field_views(entry);
    std::string out;
    append(out, EntryView{entry.level, entry.time, entry.site, entry.msg, fields.data(), fields.size()});
    return out;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::debug: return "DEBUG";
        case Level::info: return "INFO";
        case Level::warn: return "WARN";
        case Level::error: return "ERROR";
    }
    // Reached only by a value outside the enumerators.
    return "INFO";
}

std::string format_local_ts(TimePoint time) {
    std::string out;
    append_local_ts(out, time);
    return out;
}

namespace {

// The last directory and the file name of the source path.
std::string_view site_file(std::string_view path) {
    auto last = path.rfind('/');
    // "/src/frame/log.cpp" has its last slashes at 4 and 10 and becomes "frame/log.cpp";
    // "frame/log.cpp" stays whole. For a slash at 0, last - 1 would wrap round, so such a path is
    // left as it is.
    if (last != std::string_view::npos && last > 0) {
        auto before = path.rfind('/', last - 1);
        path.remove_prefix(before == std::string_view::npos ? 0 : before + 1);
    }
    return path;
}

}  // namespace

void append_call_site(std::string& out, const std::source_location& where) {
    out += site_file(where.file_name());
    out += ':';
    char digits[16];
    // to_chars writes no terminator; its returned end pointer bounds the digits.
    out.append(digits, std::to_chars(digits, digits + sizeof digits, where.line()).ptr);
}

std::string call_site(const std::source_location& where) {
    std::string out;
    append_call_site(out, where);
    return out;
}

std::string json_quote(std::string_view text) {
    std::string out;
    // Room for the text and its two quotes; escapes may still make it grow.
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

void append_console(std::string& out, const EntryView& entry) {
    append_local_ts(out, entry.time);
    out += '\t';
    out += level_name(entry.level);
    out += '\t';
    out += entry.site;
    out += '\t';
    out += entry.msg;
    // Without fields the line ends right after msg, with no trailing tab or empty braces.
    if (entry.field_count > 0) {
        out += "\t{";
        for (std::size_t i = 0; i < entry.field_count; ++i) {
            if (i > 0) out += ", ";
            append_quoted(out, entry.fields[i].key);
            out += ": ";
            append_quoted(out, entry.fields[i].value);
        }
        out += '}';
    }
    out += '\n';
}

void append_json(std::string& out, const EntryView& entry) {
    out += "{\"level\":\"";
    // Level and time go in unescaped, as neither holds a character that JSON must escape.
    out += level_name(entry.level);
    out += "\",\"ts\":\"";
    append_local_ts(out, entry.time);
    out += "\",\"file\":";
    append_quoted(out, entry.site);
    out += ",\"msg\":";
    append_quoted(out, entry.msg);
    for (std::size_t i = 0; i < entry.field_count; ++i) {
        // The comma can always come first, since msg precedes the fields. Values are written as
        // strings, so a count of 5 appears as "5".
        out += ',';
        append_quoted(out, entry.fields[i].key);
        out += ':';
        append_quoted(out, entry.fields[i].value);
    }
    out += "}\n";
}

std::string encode_console(const Entry& entry) { return encode_owned(entry, append_console); }
std::string encode_json(const Entry& entry) { return encode_owned(entry, append_json); }

}  // namespace jox::log
