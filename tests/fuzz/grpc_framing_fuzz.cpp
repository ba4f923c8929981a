// gRPC framing: the message prefix, the one message of a unary body, grpc-message escapes and the
// grpc-timeout header.
#include <cstdint>
#include <string_view>

#include "grpc/framing.hpp"
#include "grpc/server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto unpacked = jox::grpc::unpack_unary(input, "", 1 << 16);
    (void)jox::grpc::unpack_unary(input, "gzip", 1 << 16);
    if (auto* message = std::get_if<std::string_view>(&unpacked)) {
        auto framed = jox::grpc::frame_message(*message);
        (void)jox::grpc::read_prefix(framed);
    }
    auto decoded = jox::grpc::percent_decode(input);
    if (jox::grpc::percent_decode(jox::grpc::percent_encode(decoded)) != decoded) __builtin_trap();
    (void)jox::grpc::parse_grpc_timeout(input.substr(0, 12));
    return 0;
}
