#pragma once
// The argument layouts of the token contract's actions as the stand-in node serializes them for
// abi_json_to_bin: EOSIO binary (little-endian integers, names as uint64, varuint32 lengths).
#include <string>
#include <string_view>

#include "frame/json.hpp"
#include "frame/result.hpp"

namespace jox::test {

// The binary arguments of `action`; an unknown action, a missing member or a value of the wrong form
// is an error with the node's wording.
Result<std::string> serialize_action_args(std::string_view action, const SortedJson& args);

}  // namespace jox::test
