#pragma once
// The chain's figures read with the shared reader.
#include "frame/number_text.hpp"

namespace jox::chain {

using frame::number_or_zero;

}  // namespace jox::chain
