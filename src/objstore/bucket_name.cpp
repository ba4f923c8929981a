/*
 * Validates bucket names against the storage naming rules and percent-encodes text for URLs. The
 * storage client checks a name before encoding it into a request; the characters that pass are all
 * unreserved, so encoding leaves a valid name unchanged.
 */
#include "objstore/bucket_name.hpp"

#include <regex>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace jox::objstore {
namespace {

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool looks_like_ipv4(std::string_view name) {
    static const std::regex kDotted(R"(^\d+\.\d+\.\d+\.\d+$)");
    return std::regex_match(name.begin(), name.end(), kDotted);
}

}  // namespace

Status check_bucket_name(std::string_view name) {
    if (name.size() < 3 || name.size() > 63)
        return invalid_input_error("Bucket name cannot be shorter than 3 or longer than 63 characters");
    for (char c : name) {
        if (!is_lower_or_digit(c) && c != '.' && c != '-')
            return invalid_input_error("Bucket name contains invalid characters");
    }
    // front() and back() need a non-empty name, which the length test above ensures.
    if (!is_lower_or_digit(name.front()) || !is_lower_or_digit(name.back()))
        return invalid_input_error("Bucket name must start and end with a letter or digit");
    if (name.find("..") != std::string_view::npos)
        return invalid_input_error("Bucket name contains invalid characters");
    if (looks_like_ipv4(name)) return invalid_input_error("Bucket name cannot be an ip address");
    return {};
}

std::string percent_encode(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

}  // namespace jox::objstore
