#pragma once
// Strict JSON check ahead of the protobuf JSON decoder, which is lenient about trailing commas,
// single quotes and repeated keys.
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "frame/result.hpp"

namespace jox::frame {

// Checks that `text` is well-formed JSON (RFC 8259: no trailing comma, no comment, no single quote)
// and that no object repeats a key. When `schema` is given, objects that stand for one of its messages
// are checked field by field: a field named once by its JSON name and once by its proto name is
// repeated too.
Status check_strict_json(std::string_view text, const google::protobuf::Descriptor* schema = nullptr);

}  // namespace jox::frame
