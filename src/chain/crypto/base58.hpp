#pragma once
// Base58 (Bitcoin alphabet), the encoding of the chain's key and signature texts.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

std::string base58_encode(std::string_view bytes);

// Refuses characters outside the alphabet and texts longer than any key or signature text.
// The error never quotes the input, which may be a private key.
Result<std::string> base58_decode(std::string_view text);

}  // namespace jox::chain
