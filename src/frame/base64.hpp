#pragma once
// Base64 in the two forms this service reads and writes: unpadded base64url (token segments, HTTP/2
// settings) and padded standard Base64 (daemon replies). Decoders refuse anything malformed rather
// than return a partial result.
#include <optional>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox {

// Unpadded base64url of `bytes`.
std::string base64url_encode(std::string_view bytes);
// Refuses padding, characters outside the alphabet, impossible lengths and non-zero leftover bits,
// so that every byte string has exactly one accepted text.
std::optional<std::string> base64url_decode(std::string_view text);

// Standard alphabet with '=' padding.
std::string base64_encode(std::string_view bytes);
// Standard alphabet with '=' padding; the length must be a multiple of 4, padding only at the end and
// unused trailing bits zero.
Result<std::string> base64_decode_strict(std::string_view text);

}  // namespace jox
