#pragma once
// The YAML server settings: one process-wide record filled at start-up from "application.$ENV.yml".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::config {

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
    std::string token_secret;                       // "tokenSecret": login-token signing key
    std::string order_asset_api;                    // "orderAssetApi": indexer endpoint of the profit pipeline
    std::string memo_host;                          // "memoHost": host of the withdrawal memo
    std::string daemon_address = "127.0.0.1:6007";  // "daemonAddress": storage-node daemon
    // Listener time-outs in seconds: a request's header block, a quiet connection, a request's body.
    int64_t header_timeout = 30;  // "headerTimeout"
    int64_t idle_timeout = 75;    // "idleTimeout"
    int64_t body_timeout = 60;    // "bodyTimeout"
    // MiB of request headers all connections together may hold beyond a few KiB each.
    int64_t header_memory = 64;  // "headerMemory"
    // MiB of request bodies all connections together may hold beyond a few KiB each.
    int64_t body_memory = 64;  // "bodyMemory"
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
// The absolute path of the settings file init_config() read last (empty before), for messages that name it.
const std::string& server_config_path();

// "application.<env>.yml"; an unset ENV (nullopt) reads "local", an empty one leaves nothing between the dots.
std::string yaml_file_name(std::optional<std::string_view> env);
// `dir` and the file name joined with one slash; an empty `dir` leaves the bare name.
std::string join_config_path(std::string_view dir, std::string_view name);
// Decodes the YAML file at `path` over `config` (keys matched without regard to case, absent keys keep
// their values). Same failures as init_config.
Status load_server_config(const std::string& path, ServerConfig& config);
// The same over a text already read; `path` only names it in messages.
Status decode_server_config(std::string_view text, const std::string& path, ServerConfig& config);

}  // namespace jox::config
