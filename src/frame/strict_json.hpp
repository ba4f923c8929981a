#pragma once
// Strict JSON check ahead of the protobuf JSON decoder, which is lenient about trailing commas,
// single quotes and repeated keys.
#include <cstddef>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "frame/result.hpp"

namespace jox::frame {

inline constexpr std::size_t kMaxJsonDepth = 64;        // objects and arrays open at once
inline constexpr std::size_t kMaxJsonBytes = 1u << 20;  // a JSON text read into a tree

// A quick look before any tree is built: the text is at most `max_bytes` long and never has more than
// `max_depth` objects and arrays open at once. It does not check the rest of the syntax.
Status check_json_limits(std::string_view text, std::size_t max_depth = kMaxJsonDepth,
                         std::size_t max_bytes = kMaxJsonBytes);

// Checks that `text` is well-formed JSON (RFC 8259: no trailing comma, no comment, no single quote)
// and that no object repeats a key, nor nests deeper than kMaxJsonDepth. When `schema` is given, objects that stand for
// one of its messages are checked field by field: a field named once by its JSON name and once by its proto name is
// repeated too.
Status check_strict_json(std::string_view text, const google::protobuf::Descriptor* schema = nullptr);

}  // namespace jox::frame
