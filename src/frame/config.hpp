#pragma once
// The two configuration files: config.json (ZConfig, read afresh at every use) and the YAML server settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/result.hpp"
#include "miner.pb.h"

namespace jox::frame {

// Root directory of the installation: $JOX_MANAGE_ROOT, default "/opt/jox_manage".
std::string root_dir();
// root_dir() + "/app/config/config.json".
std::string config_json_path();

// Decodes the JSON file at `path` (protobuf JSON mapping, strict JSON, unknown keys skipped).
Result<proto::ZConfig> parse_cfg_config(const std::string& path);
// parse_cfg_config(config_json_path()): what every reader of config.json calls at the moment it needs a value.
Result<proto::ZConfig> read_config();
// The same decoding as parse_cfg_config, of a text already in memory.
Result<proto::ZConfig> parse_cfg_config_text(std::string_view text);
// The whole of a regular file of at most `max_bytes`; a directory, device, pipe or larger file is an
// error that says which.
inline constexpr std::size_t kMaxReadFileBytes = 1u << 20;
Result<std::string> read_whole_file(const std::string& path, std::size_t max_bytes = kMaxReadFileBytes);

struct DataSourceConfig {
    std::string driver_name;  // "mysql", "postgres" or "sqlite3"
    std::string host;
    int64_t port = 0;
    std::string database;
    std::string username;
    std::string password;
    std::string charset;
    std::string loc;
};

struct ServerConfig {
    int64_t port = 0;
    std::string salt;
    DataSourceConfig datasource;
    // Settings that config.json does not hold.
    std::string token_secret;                   // "tokenSecret": login-token signing key
    std::string order_asset_api;                // "orderAssetApi": indexer endpoint of the profit pipeline
    std::string memo_host;                      // "memoHost": host of the withdrawal memo
    std::string daemon_address = "127.0.0.1:6007";  // "daemonAddress": storage-node daemon
    // Listener time-outs in seconds: a request's header block, a quiet connection, a request's body.
    int64_t header_timeout = 30;                // "headerTimeout"
    int64_t idle_timeout = 75;                  // "idleTimeout"
    int64_t body_timeout = 60;                  // "bodyTimeout"
};

// The process-wide settings record, filled by init_config() during start-up and read-only afterwards.
const ServerConfig& server_config();
// Replaces the record (start-up and tests only).
void set_server_config(ServerConfig config);
// Fills the record from "application.$ENV.yml" in the folder named by config.json's dbConfig.config.
// config.json or the YAML file unreadable, or the YAML text malformed: the error. A value that does not
// decode (a port that is no number): "read config failed" on standard output, the other values kept, and
// an error, so that start-up stops rather than serve on half its settings.
Status init_config();

// "application.<env>.yml"; an unset ENV (nullopt) reads "local", an empty one leaves nothing between the dots.
std::string yaml_file_name(std::optional<std::string_view> env);
// `dir` and the file name joined with one slash; an empty `dir` leaves the bare name.
std::string join_config_path(std::string_view dir, std::string_view name);
// Decodes the YAML file at `path` over `config` (keys matched without regard to case, absent keys keep
// their values). Same failures as init_config.
Status load_server_config(const std::string& path, ServerConfig& config);
// The same over a text already read; `path` only names it in messages.
Status decode_server_config(std::string_view text, const std::string& path, ServerConfig& config);

}  // namespace jox::frame
