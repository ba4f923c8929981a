#include "frame/log_format.hpp"

#include <ctime>

#include <fmt/format.h>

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

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there are not one.
size_t utf8_length(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr uint32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_length[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = utf8_length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04x}", c);
                else out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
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
