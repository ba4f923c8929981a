/*
 * Cuts a nonce text at each "#" and fills the fields in order, leaving those of absent parts at
 * their defaults. For example "n#c#2#1" gives nonce "n", cid "c", idx 2 with idx_text "2", and
 * version 1.
 */
#include "chain/sync/nonce_parts.hpp"

#include <vector>

#include "frame/utils.hpp"

namespace jox::chain::sync {
namespace {

std::vector<std::string_view> split_at_hash(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t hash = text.find('#', start);
        // Empty parts count too: "a#" has two, the second empty. At least one part is pushed for
        // any text, so split_nonce can read parts[0].
        parts.push_back(text.substr(start, hash == std::string_view::npos ? std::string_view::npos : hash - start));
        if (hash == std::string_view::npos) return parts;
        start = hash + 1;
    }
}

int64_t integer_or_zero(std::string_view text) {
    auto value = frame::parse_decimal_int(text, frame::SignRule::plus_then_minus);
    return value ? *value : 0;
}

}  // namespace

NonceParts split_nonce(std::string_view text) {
    NonceParts out;
    if (text.empty()) return out;
    auto parts = split_at_hash(text);
    if (parts.size() > 4) return out;
    out.nonce = std::string(parts[0]);
    if (parts.size() >= 2) out.cid = std::string(parts[1]);
    if (parts.size() >= 3) {
        // Kept as written because idx is 0 for "0", for "x" and for an absent part alike.
        out.idx_text = std::string(parts[2]);
        out.idx = integer_or_zero(parts[2]);
    }
    if (parts.size() >= 4) out.version = integer_or_zero(parts[3]);
    return out;
}

}  // namespace jox::chain::sync
