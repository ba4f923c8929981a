#include "frame/log_format.hpp"

#include <ctime>

#include <fmt/format.h>

#include "frame/json_text.hpp"

namespace jox::log {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "INFO";
}

std::string format_local_ts(TimePoint time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::string call_site(const std::source_location& where) {
    std::string_view file = where.file_name();
    auto last = file.rfind('/');
    if (last != std::string_view::npos && last > 0) {
        auto before = file.rfind('/', last - 1);
        file.remove_prefix(before == std::string_view::npos ? 0 : before + 1);
    }
    return fmt::format("{}:{}", file, where.line());
}

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_quoted(out, text, kLogJson);
    return out;
}

std::string encode_console(const Entry& entry) {
    std::string line = fmt::format("{}\t{}\t{}\t{}", format_local_ts(entry.time), level_name(entry.level),
                                   entry.site, entry.msg);
    if (!entry.fields.empty()) {
        line += "\t{";
        bool first = true;
        for (const auto& [key, value] : entry.fields) {
            if (!first) line += ", ";
            first = false;
            line += json_quote(key) + ": " + json_quote(value);
        }
        line += '}';
    }
    line += '\n';
    return line;
}

std::string encode_json(const Entry& entry) {
    std::string line = "{\"level\":" + json_quote(level_name(entry.level)) +
                       ",\"ts\":" + json_quote(format_local_ts(entry.time)) +
                       ",\"file\":" + json_quote(entry.site) + ",\"msg\":" + json_quote(entry.msg);
    for (const auto& [key, value] : entry.fields) line += "," + json_quote(key) + ":" + json_quote(value);
    line += "}\n";
    return line;
}

}  // namespace jox::log
