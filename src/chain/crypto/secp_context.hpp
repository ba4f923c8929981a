#pragma once
// The one secp256k1 context of the process: created and blinded once, then only read, so threads share it.
#include <secp256k1.h>

namespace jox::chain::detail {

const secp256k1_context* secp_context();

}  // namespace jox::chain::detail
