// The configuration readers: the strict JSON check and protobuf JSON decoding of config.json, the
// JSON size and depth limits, and the YAML server settings.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/config.hpp"
#include "frame/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)jox::frame::check_json_limits(input);
    (void)jox::frame::parse_cfg_config_text(input);
    jox::frame::ServerConfig settings;
    (void)jox::frame::decode_server_config(input, "fuzz.yml", settings);
    return 0;
}
