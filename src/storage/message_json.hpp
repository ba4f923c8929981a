#pragma once
// The plain JSON form of the daemon's messages, as HTTP answers carry them (a miner's stored objects):
// fields under their names as declared and in declaration order, 64-bit integers as JSON numbers, bytes
// as standard Base64, and fields holding a zero value (0, false, empty text or list, absent message) left
// out. A present message is written even when all its fields are zero.
#include <google/protobuf/message.h>

#include "frame/json.hpp"

namespace jox::storage {

Json message_json(const google::protobuf::Message& message);

}  // namespace jox::storage
