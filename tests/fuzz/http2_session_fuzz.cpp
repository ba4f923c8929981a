// The HTTP/2 session: frames after the client preface, whatever they hold.
#include "session_feeder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static jox::fuzz::SessionFeeder feeder;
    feeder.feed(jox::fuzz::Protocol::http2, data, size);
    return 0;
}
