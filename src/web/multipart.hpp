#pragma once
// multipart/form-data bodies: text fields and uploaded files, all kept in memory.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.hpp"
#include "net/http_message.hpp"
#include "web/url_values.hpp"

namespace jox::web {

// Largest multipart body read into memory.
inline constexpr std::size_t kMaxMultipartMemory = std::size_t{32} << 20;

struct FormFile {
    std::string filename;      // last path element of the name the client sent; never holds "/"
    std::string content_type;  // the part's own Content-Type, may be empty
    net::Headers headers;      // all headers of the part
    std::string data;
};

struct MultipartForm {
    FormValues values;
    std::map<std::string, std::vector<FormFile>, std::less<>> files;

    const FormFile* file(std::string_view name) const {
        auto it = files.find(name);
        return it == files.end() || it->second.empty() ? nullptr : &it->second.front();
    }
};

// The media type of a Content-Type value in lower case ("multipart/form-data"), without parameters.
std::string media_type(std::string_view content_type);
// A parameter of a header value such as `form-data; name="a"; filename="b"` (quoted or bare), or nothing.
std::optional<std::string> header_parameter(std::string_view header_value, std::string_view name);

// Parses `body` sent with the Content-Type `content_type`.
Result<MultipartForm> parse_multipart(std::string_view content_type, std::string_view body,
                                      std::size_t max_bytes = kMaxMultipartMemory);

}  // namespace jox::web
