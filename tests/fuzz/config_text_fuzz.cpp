// The configuration readers: the strict JSON check and protobuf JSON decoding of config.json, the
// JSON size and depth limits, and the YAML server settings.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/pool_config.hpp"
#include "config/server_config.hpp"
#include "frame/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)jox::frame::check_json_limits(input);
    (void)jox::config::parse_cfg_config_text(input);
    jox::config::ServerConfig settings;
    (void)jox::config::decode_server_config(input, "fuzz.yml", settings);
    return 0;
}
