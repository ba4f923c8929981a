#pragma once
// AES in CTR mode: the 16-byte counter block starts at the IV and counts up as one 128-bit big-endian
// number (wrapping from all ones to zero); the output has the input's length.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

// key of 16, 24 or 32 bytes (AES-128/192/256); iv of 16 bytes. Encryption and decryption are the same.
Result<std::string> aes_ctr_xor(std::string_view key, std::string_view input, std::string_view iv);

}  // namespace jox::chain
