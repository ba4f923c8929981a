#pragma once
// The gRPC wire pieces: the 5-byte message prefix (compressed flag, big-endian length) and the
// percent-encoding of grpc-message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "grpc/status.hpp"

namespace jox::grpc {

inline constexpr std::size_t kPrefixBytes = 5;

struct MessagePrefix {
    std::uint8_t flags = 0;  // 1: compressed
    std::uint32_t length = 0;
};

// The prefix at the start of `body`, or nothing when fewer than 5 bytes are there.
std::optional<MessagePrefix> read_prefix(std::string_view body);

// The one message of a unary request body. `encoding` is the request's grpc-encoding (empty when
// absent). Errors are the statuses gRPC gives for the same faults.
std::variant<std::string_view, Status> unpack_unary(std::string_view body, std::string_view encoding,
                                                    std::size_t max_message_bytes);

// `message` behind an uncompressed prefix.
std::string frame_message(std::string_view message);

// grpc-message value: bytes outside printable ASCII, and '%', as %XX.
std::string percent_encode(std::string_view text);
std::string percent_decode(std::string_view text);

}  // namespace jox::grpc
