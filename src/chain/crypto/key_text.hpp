#pragma once
// Checksummed base58 payloads of the key and signature texts.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain::detail {

// base58(payload || ripemd160(payload || suffix)[0:4]); suffix "" for the legacy public key form.
std::string encode_ripemd_checked(std::string_view payload, std::string_view suffix);
// Inverse of encode_ripemd_checked; the payload must have exactly `size` bytes. `what` names the
// kind of text in errors, never its content.
Result<std::string> decode_ripemd_checked(std::string_view text, std::size_t size, std::string_view suffix,
                                          std::string_view what);

// Legacy WIF: base58(0x80 || key || sha256(sha256(0x80 || key))[0:4]).
Result<std::string> decode_wif(std::string_view text);

}  // namespace jox::chain::detail
