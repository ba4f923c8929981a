/*
 * Splits a multipart/form-data body into text values and files held in memory. parse_multipart()
 * takes the boundary from the Content-Type, then walks the body by cutting consumed bytes off the
 * front of a view. For each part it separates the header block from the data and passes both to
 * add_part(), which decides between value, file and ignored part. media_type() and
 * header_parameter() serve the request's header as well as those of the parts.
 */
#include "web/multipart.hpp"

#include <algorithm>
#include <cctype>

#include "frame/utils.hpp"

namespace jox::web {

namespace {

using frame::trim_blanks;

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Reads a quoted-string starting after its opening quote; `text` is advanced past the closing quote.
std::optional<std::string> read_quoted(std::string_view& text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash makes the next character literal, so \" adds a quote to the value instead of
        // ending it.
        if (c == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else if (c == '"') {
            text.remove_prefix(i + 1);
            return value;
        } else {
            value += c;
        }
    }
    // No closing quote was found; text has not been advanced.
    return std::nullopt;
}

// The last element of a client-supplied file name: no directory part can leave the form.
std::string base_name(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // These would name a directory, so the file name becomes empty; the part is still kept as a
    // file.
    if (name == "." || name == "..") return {};
    return std::string(name);
}

Result<net::Headers> parse_part_headers(std::string_view block) {
    net::Headers headers;
    while (!block.empty()) {
        std::size_t end = block.find("\r\n");
        std::string_view line = block.substr(0, end);
        // The last line has no CRLF, as the caller cuts the block before the blank line; an empty
        // rest then ends the loop.
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
        if (line.empty()) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return make_error("multipart: malformed part header");
        headers.add(std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1))));
    }
    return headers;
}

Status add_part(MultipartForm& form, std::string_view head, std::string_view data) {
    auto headers = parse_part_headers(head);
    if (!headers) return headers.error();
    auto disposition = headers->get("Content-Disposition");
    if (!disposition || media_type(*disposition) != "form-data") return {};  // not a form field: ignored
    auto name = header_parameter(*disposition, "name");
    if (!name || name->empty()) return {};
    auto filename = header_parameter(*disposition, "filename");
    // An absent or empty filename makes the part a text value. Parts that repeat a name are
    // appended in body order.
    if (!filename || filename->empty()) {
        form.values[*name].emplace_back(data);
        return {};
    }
    FormFile file;
    file.filename = base_name(*filename);
    // Must be read before the headers are moved into the file on the next line.
    file.content_type = std::string(headers->value_or("Content-Type", ""));
    file.headers = std::move(*headers);
    file.data = std::string(data);
    form.files[*name].push_back(std::move(file));
    return {};
}

// A delimiter counts only when the rest of its line is "--" (the last one) or blanks.
bool ends_delimiter_line(std::string_view after) {
    if (after.substr(0, 2) == "--") return true;
    std::size_t i = 0;
    while (i < after.size() && (after[i] == ' ' || after[i] == '\t')) ++i;
    return after.substr(i, 2) == "\r\n";
}

std::size_t find_delimiter(std::string_view body, std::string_view delimiter) {
    std::size_t from = 0;
    while (true) {
        std::size_t at = body.find(delimiter, from);
        if (at == std::string_view::npos || ends_delimiter_line(body.substr(at + delimiter.size()))) return at;
        // With boundary "ab", the text "\r\n--abc" in the data matches the delimiter but not its
        // line end, so the search resumes one byte further on.
        from = at + 1;
    }
}

}  // namespace

std::string media_type(std::string_view content_type) {
    // Parameters are cut off and case is dropped: "Multipart/Form-Data; boundary=x" gives
    // "multipart/form-data".
    return lower(trim_blanks(content_type.substr(0, content_type.find(';'))));
}

std::optional<std::string> header_parameter(std::string_view header_value, std::string_view name) {
    std::size_t semicolon = header_value.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    std::string_view rest = header_value.substr(semicolon + 1);
    while (!rest.empty()) {
        rest = trim_blanks(rest);
        std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string key = lower(trim_blanks(rest.substr(0, eq)));
        rest.remove_prefix(eq + 1);
        rest = trim_blanks(rest);
        std::string value;
        // Quoted values are read up to their closing quote before looking for the next semicolon,
        // so name="a;b" stays one value.
        if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            auto quoted = read_quoted(rest);
            if (!quoted) return std::nullopt;
            value = std::move(*quoted);
            std::size_t next = rest.find(';');
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        } else {
            std::size_t next = rest.find(';');
            value = std::string(trim_blanks(rest.substr(0, next)));
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        }
        // Names compare without regard to case and the first match wins; the value keeps its case,
        // which a boundary needs.
        if (key == lower(name)) return value;
    }
    return std::nullopt;
}

Result<MultipartForm> parse_multipart(std::string_view content_type, std::string_view body, std::size_t max_bytes) {
    if (media_type(content_type) != "multipart/form-data")
        return make_error("request Content-Type isn't multipart/form-data");
    auto boundary = header_parameter(content_type, "boundary");
    if (!boundary || boundary->empty()) return make_error("no multipart boundary param in Content-Type");
    if (body.size() > max_bytes) return make_error("multipart: message too large");

    const std::string dash_boundary = "--" + *boundary;
    // The CRLF before a boundary belongs to the delimiter, so it does not end up in the part's
    // data. A boundary at the very start of the body has none, hence the separate test below.
    const std::string delimiter = "\r\n" + dash_boundary;
    if (body.substr(0, dash_boundary.size()) != dash_boundary) {
        // A preamble before the first boundary is allowed; find the first delimiter.
        std::size_t first = find_delimiter(body, delimiter);
        if (first == std::string_view::npos) return make_error("multipart: NextPart: EOF");
        // Skips just the CRLF, so in both cases the body now starts with the dashes and boundary
        // removed below.
        body.remove_prefix(first + 2);
    }
    body.remove_prefix(dash_boundary.size());

    MultipartForm form;
    while (true) {
        // Whatever follows the closing delimiter is ignored.
        if (body.substr(0, 2) == "--") return form;  // closing delimiter
        std::size_t line_end = body.find("\r\n");
        if (line_end == std::string_view::npos) return make_error("multipart: unexpected end of body");
        body.remove_prefix(line_end + 2);  // transport padding after the boundary
        std::size_t head_end = body.find("\r\n\r\n");
        // A part may have no headers. Its blank line comes at once, and must be noticed before
        // head_end is used, which could otherwise point at a blank line inside the data.
        std::size_t blank_first = body.substr(0, 2) == "\r\n" ? 0 : std::string_view::npos;
        std::string_view head;
        if (blank_first == 0) {
            body.remove_prefix(2);
        } else {
            if (head_end == std::string_view::npos) return make_error("multipart: malformed part header");
            head = body.substr(0, head_end);
            body.remove_prefix(head_end + 4);
        }
        std::size_t data_end = find_delimiter(body, delimiter);
        if (data_end == std::string_view::npos) return make_error("multipart: unexpected end of body");
        if (auto added = add_part(form, head, body.substr(0, data_end)); !added) return added.error();
        // Leaves the body right behind the boundary, where the top of the loop expects "--" or the
        // rest of the line.
        body.remove_prefix(data_end + delimiter.size());
    }
}

}  // namespace jox::web
