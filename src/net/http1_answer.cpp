/*
 * Writes a plain HTTP/1.1 answer in two passes: the first checks the status and fields, the second
 * appends the bytes. The caller can therefore fall back to the serializer after a false return,
 * with nothing to undo in the buffer.
 */
#include "net/http1_answer.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include <boost/beast/http/status.hpp>

#include "net/session_context.hpp"

namespace jox::net {
namespace {

namespace http = boost::beast::http;

constexpr std::size_t kLongestField = std::numeric_limits<std::uint16_t>::max() - 2;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The length is written below from the body's size, so a Content-Length among the fields would
// appear twice.
bool is_session_field(std::string_view name) {
    return Headers::iequals(name, "Connection") || Headers::iequals(name, "Content-Length") ||
           Headers::iequals(name, "Transfer-Encoding");
}

// A field the serializer writes as it is given, and the only one of its name.
bool is_plain_field(const std::vector<Headers::Field>& fields, std::size_t i) {
    const auto& [name, value] = fields[i];
    if (name.size() > kLongestField || value.size() > kLongestField) return false;
    if (is_session_field(name) || !is_writable_field(name, value)) return false;
    if (!value.empty() && (is_blank(value.front()) || is_blank(value.back()))) return false;
    // Looking back is enough: the caller tests each index, so the later of two equal names finds
    // the earlier.
    for (std::size_t j = 0; j < i; ++j)
        if (Headers::iequals(fields[j].first, name)) return false;
    return true;
}

bool forbids_body(int status) { return status < 200 || status == 204 || status == 304; }

void append_number(std::string& out, std::size_t n) {
    // A 64-bit size has at most 20 digits, so to_chars cannot run out of room; it writes no
    // terminator, hence the append up to its end pointer.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace

bool append_keep_alive_answer(std::string& out, const Response& answer, bool is_head) {
    if (answer.status < 100 || answer.status > 999) return false;
    const auto& fields = answer.headers.fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!is_plain_field(fields, i)) return false;
    out += "HTTP/1.1 ";
    append_number(out, static_cast<std::size_t>(answer.status));
    out += ' ';
    out += http::obsolete_reason(static_cast<http::status>(answer.status));
    out += "\r\n";
    for (const auto& [name, value] : fields) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // These answers end at the blank line: neither a length nor answer.body is written, even if
    // the handler filled it.
    if (forbids_body(answer.status)) {
        out += "\r\n";
        return true;
    }
    out += "Content-Length: ";
    append_number(out, answer.body.size());
    out += "\r\n\r\n";
    if (!is_head) out += answer.body;
    return true;
}

}  // namespace jox::net
