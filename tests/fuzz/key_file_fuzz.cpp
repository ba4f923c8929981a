// The key file reader: any JSON document with a fixed password is decrypted or refused, never a fault.
#include <cstdint>
#include <string_view>

#include "chain/crypto/keyfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)jox::chain::decrypt_key_file(input, "fuzz-password");
    return 0;
}
