#pragma once
// A challenge's nonce text: up to four parts separated by "#": the nonce proper, the content id, the
// part index and the version (decimal integers).
#include <cstdint>
#include <string>
#include <string_view>

namespace jox::chain::sync {

struct NonceParts {
    std::string nonce;
    std::string cid;
    int64_t idx = 0;
    int64_t version = 0;
    std::string idx_text;  // the part index as written (empty when absent)
};

// Empty text or more than four parts: everything empty or 0. A part index or version that is not a
// decimal integer counts as 0.
NonceParts split_nonce(std::string_view text);

}  // namespace jox::chain::sync
