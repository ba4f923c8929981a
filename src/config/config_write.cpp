/*
 * Rewrites the settings file as a whole. `rewrite_config_file` takes the process-wide lock,
 * resolves links, parses the file, lets the caller's edit change the parsed copy, formats it and
 * checks the new text before replacing the file. The file is touched only in that last step, so
 * any earlier failure leaves it alone. The formatter is a pair of mutually recursive functions
 * that append to one string and pass the first error up.
 */
#include "config/config_write.hpp"

#include <cmath>
#include <filesystem>
#include <mutex>

#include "config/pool_config.hpp"
#include "frame/atomic_file.hpp"
#include "frame/json.hpp"
#include "frame/json_text.hpp"

namespace jox::config {
namespace {

constexpr std::string_view kIndent = "    ";
constexpr mode_t kNewFileMode = 0644;

void append_line_start(std::string& out, int depth) {
    out += '\n';
    for (int i = 0; i < depth; ++i) out += kIndent;
}

// Declared ahead because containers and values call each other.
Status append_value(std::string& out, const SortedJson& value, int depth);

// An object (keys in the map's byte order) or an array, one member per line.
Status append_container(std::string& out, const SortedJson& value, int depth) {
    const bool object = value.is_object();
    // An empty container stays on one line; without this early return it would be split by a line
    // feed before the closing bracket.
    if (value.empty()) {
        out += object ? "{}" : "[]";
        return {};
    }
    out += object ? '{' : '[';
    bool first = true;
    for (const auto& item : value.items()) {
        if (!first) out += ',';
        first = false;
        // Members sit one level deeper than their brackets: in {"a":[1]} at depth 0, "a" gets four
        // blanks, the 1 gets eight and the inner closing bracket four.
        append_line_start(out, depth + 1);
        if (object) {
            append_json_quoted(out, item.key(), kBrowserJson);
            out += ": ";
        }
        if (auto st = append_value(out, item.value(), depth + 1); !st) return st;
    }
    append_line_start(out, depth);
    out += object ? '}' : ']';
    return {};
}

Status append_number(std::string& out, double number) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(number)) return invalid_input_error("a number of the settings has no finite value");
    out += format_json_double(number);
    return {};
}

Status append_value(std::string& out, const SortedJson& value, int depth) {
    switch (value.type()) {
        case SortedJson::value_t::object:
        case SortedJson::value_t::array: return append_container(out, value, depth);
        case SortedJson::value_t::string:
            append_json_quoted(out, value.get_ref<const std::string&>(), kBrowserJson);
            return {};
        case SortedJson::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return {};
        // Integers take the same path as fractions, so those beyond 2^53 may change:
        // 9007199254740993 is written as 9007199254740992.
        case SortedJson::value_t::number_integer:
        case SortedJson::value_t::number_unsigned:
        case SortedJson::value_t::number_float: return append_number(out, value.get<double>());
        default: out += "null"; return {};
    }
}

// A function-local static is initialised once, on first use, even when several threads arrive
// together. It does not hold off other processes.
std::mutex& rewrite_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Resolved first because a rename onto a link would replace the link and leave its target
// unchanged. When resolving fails, as for a missing file, the path is kept as given and
// `read_document` reports the problem.
std::string followed_path(const std::string& path) {
    std::error_code error;
    auto real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

// The original text is kept beside the parsed value because `check_still_readable` compares the
// settings before and after the edit.
struct Document {
    std::string text;
    SortedJson value;
};

Result<Document> read_document(const std::string& path) {
    if (!std::filesystem::exists(path)) return not_found_error("no settings file at " + path);
    auto text = frame::read_whole_file(path);
    if (!text) return invalid_input_error(text.message());
    // With `false` as the last argument the parser does not throw; a syntax error gives a
    // discarded value, which is tested next.
    SortedJson value = SortedJson::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return invalid_input_error("the settings file " + path + " is not a JSON object");
    return Document{std::move(*text), std::move(value)};
}

// A rewrite never turns readable settings into unreadable ones (a 64-bit value rounded out of its
// range by double precision, for instance).
Status check_still_readable(std::string_view before, std::string_view after) {
    // Refused only when the old text was readable and the new one is not, so settings that were
    // already unreadable can still be edited. As a double, 9223372036854775807 becomes
    // 9223372036854775808, one past the signed 64-bit limit.
    if (config::parse_cfg_config_text(after) || !config::parse_cfg_config_text(before)) return {};
    return invalid_input_error("the rewritten settings would no longer read back");
}

}  // namespace

Result<std::string> format_config_text(const SortedJson& document) {
    std::string out;
    if (auto st = append_value(out, document, 0); !st) return st.error();
    return out;
}

Status set_in_section(SortedJson& document, std::string_view section, std::string_view key, SortedJson value) {
    if (!document.is_object()) return invalid_input_error("the settings are not a JSON object");
    // Indexing an absent key inserts a null member, which the next line turns into an empty
    // object.
    SortedJson& object = document[std::string(section)];
    if (object.is_null()) object = SortedJson::object();
    if (!object.is_object()) return invalid_input_error("the settings' " + std::string(section) + " is not an object");
    object[std::string(key)] = std::move(value);
    return {};
}

Status rewrite_config_file(const std::string& path, const ConfigEdit& edit) {
    std::lock_guard lock(rewrite_mutex());
    const std::string file = followed_path(path);
    auto document = read_document(file);
    if (!document) return document.error();
    if (auto edited = edit(document->value); !edited) return edited.error();
    auto text = format_config_text(document->value);
    if (!text) return text.error();
    if (auto readable = check_still_readable(document->text, *text); !readable) return readable;
    // The mode is taken from the resolved file, with `kNewFileMode` as the fallback.
    auto written = frame::replace_file(file, *text, frame::file_mode_or(file, kNewFileMode));
    if (!written) return make_error(written.message(), ErrorKind::internal);
    return {};
}

}  // namespace jox::config
