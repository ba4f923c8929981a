// The HTTP/1.1 request reader: any bytes a client sends are answered or refused, never a fault.
#include "session_feeder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static jox::fuzz::SessionFeeder feeder;
    feeder.feed(jox::fuzz::Protocol::http1, data, size);
    return 0;
}
