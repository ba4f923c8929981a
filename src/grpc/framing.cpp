/*
 * Converts between a unary gRPC call's message and its bytes on the wire, and escapes status texts
 * for a header. Incoming bytes go through read_prefix into unpack_unary, which yields either the
 * message or the status to answer with; frame_message builds the opposite direction. The functions
 * share no state, so they can be called in any order.
 */
#include "grpc/framing.hpp"

#include <fmt/format.h>

#include "frame/hex.hpp"

namespace jox::grpc {

std::optional<MessagePrefix> read_prefix(std::string_view body) {
    if (body.size() < kPrefixBytes) return std::nullopt;
    // The step through unsigned char matters: a plain char holding 0xFF may be negative and would
    // widen to 0xFFFFFFFF, spoiling the length. Bytes 00 00 00 01 02 give flags 0 and length 1 *
    // 256 + 2 = 258.
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(body[i])); };
    return MessagePrefix{static_cast<std::uint8_t>(byte(0)),
                         (byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4)};
}

std::variant<std::string_view, Status> unpack_unary(std::string_view body, std::string_view encoding,
                                                    std::size_t max_message_bytes) {
    auto prefix = read_prefix(body);
    if (!prefix) {
        if (body.empty()) return Status{StatusCode::kInternal, "grpc: request has no message"};
        return Status{StatusCode::kInternal, "grpc: truncated message prefix"};
    }
    if (prefix->flags > 1) return Status{StatusCode::kInternal, "grpc: invalid compressed flag"};
    // Judged by the declared length before the bytes are counted, so an oversized message gets
    // this status even when its body is cut short.
    if (prefix->length > max_message_bytes)
        return Status{StatusCode::kResourceExhausted, fmt::format("grpc: received message larger than max ({} vs. {})",
                                                                  prefix->length, max_message_bytes)};
    if (prefix->flags == 1) {
        if (encoding.empty() || encoding == "identity")
            return Status{StatusCode::kInternal, "grpc: compressed flag set with identity or empty encoding"};
        return Status{StatusCode::kUnimplemented,
                      fmt::format("grpc: Decompressor is not installed for grpc-encoding \"{}\"", encoding)};
    }
    // Cannot wrap below zero, because read_prefix succeeds only with at least five bytes.
    std::size_t available = body.size() - kPrefixBytes;
    if (available < prefix->length) return Status{StatusCode::kInternal, "grpc: truncated message"};
    if (available > prefix->length)
        return Status{StatusCode::kInternal, "grpc: more than one message in a unary request"};
    // This is a view into the caller's buffer and lives no longer than it; a zero length gives an
    // empty view, which is a success.
    return body.substr(kPrefixBytes, prefix->length);
}

std::string frame_message(std::string_view message) {
    std::string out;
    out.reserve(kPrefixBytes + message.size());
    auto length = static_cast<std::uint32_t>(message.size());
    out.push_back('\0');
    out.push_back(static_cast<char>((length >> 24) & 0xFF));
    out.push_back(static_cast<char>((length >> 16) & 0xFF));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
    out.append(message);
    return out;
}

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The percent sign is escaped too, so that decoding is unambiguous: "5%" becomes "5%25".
        if (c >= 0x20 && c <= 0x7E && c != '%') out.push_back(static_cast<char>(c));
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    auto hex = hex_digit_value;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A cut or non-hex escape is kept as plain text: "5%25" gives "5%", while "5%2" stays
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace jox::grpc
