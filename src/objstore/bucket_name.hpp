#pragma once
// Bucket names as object storage accepts them, and their form inside a URL.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::objstore {

// 3 to 63 characters of lower-case letters, digits, '.' and '-', starting and ending with a letter or
// digit, without ".." and not written like an IPv4 address.
Status check_bucket_name(std::string_view name);

// Every byte outside the unreserved set as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

}  // namespace jox::objstore
