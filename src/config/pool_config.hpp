#pragma once
// config.json, the pool's own settings (ZConfig): read afresh at every use, checked strictly.
#include <string>
#include <string_view>

#include "frame/files.hpp"
#include "frame/result.hpp"
#include "miner.pb.h"

namespace jox::config {

// frame::root_dir() + "/app/config/config.json".
std::string config_json_path();

// Decodes the JSON file at `path` (the schema's JSON form, strict JSON, unknown keys skipped).
Result<proto::ZConfig> parse_cfg_config(const std::string& path);
// parse_cfg_config(config_json_path()): what every reader of config.json calls at the moment it needs a value.
Result<proto::ZConfig> read_config();
// The same decoding as parse_cfg_config, of a text already in memory; `name` names it in messages.
Result<proto::ZConfig> parse_cfg_config_text(std::string_view text, std::string_view name = "config.json");

}  // namespace jox::config
