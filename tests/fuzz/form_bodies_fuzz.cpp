// Request bodies in form shapes: multipart (the first line of the input is the Content-Type) and
// URL-encoded forms.
#include <cstdint>
#include <string_view>

#include "web/multipart.hpp"
#include "web/url_values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto line_end = input.find('\n');
    std::string_view content_type = input.substr(0, line_end);
    std::string_view body = line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1);
    (void)jox::web::parse_multipart(content_type, body, 1 << 16);
    (void)jox::web::parse_form_values(input);
    return 0;
}
