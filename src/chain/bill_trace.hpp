#pragma once
// The new bill's id in the node's trace of a pushed bill action.
#include <cstdint>

#include "frame/json.hpp"

namespace jox::chain {

// `bill_info.bill_id` of the first inline trace of the first action trace that carries a `bill_info`
// (a number, or a decimal text as nodes write large integers); 0 when there is none.
int64_t bill_id_from_trace(const SortedJson& processed);

}  // namespace jox::chain
