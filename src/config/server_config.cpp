// The YAML server settings: one process-wide record filled at start-up. No value of it is ever printed.
#include "config/server_config.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <yaml-cpp/yaml.h>

#include "config/pool_config.hpp"
#include "frame/print_line.hpp"

namespace jox::config {
namespace {

ServerConfig& global_server_config() {
    // Never destroyed: background threads may still read it while the process ends.
    static ServerConfig* config = new ServerConfig();
    return *config;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The value under `key` in a map, keys compared without regard to case; an undefined node when absent.
YAML::Node find_key(const YAML::Node& map, std::string_view key) {
    if (!map.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    const std::string wanted = lower(key);
    for (const auto& pair : map) {
        if (pair.first.IsScalar() && lower(pair.first.Scalar()) == wanted) return pair.second;
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

// Decodes fields one by one so that one bad value leaves the others; counts the failures.
class Decoder {
public:
    int failures = 0;

    template <class T>
    void field(const YAML::Node& map, std::string_view key, T& target) {
        YAML::Node node = find_key(map, key);
        if (!node.IsDefined() || node.IsNull()) return;
        if (!node.IsScalar()) {
            ++failures;
            return;
        }
        try {
            target = node.as<T>();
        } catch (const YAML::Exception&) {
            ++failures;
        }
    }

    void section(const YAML::Node& map, std::string_view key, const std::function<void(const YAML::Node&)>& body) {
        YAML::Node node = find_key(map, key);
        if (!node.IsDefined() || node.IsNull()) return;
        if (!node.IsMap()) {
            ++failures;
            return;
        }
        body(node);
    }
};

void decode(const YAML::Node& root, ServerConfig& config, Decoder& decoder) {
    decoder.field(root, "port", config.port);
    decoder.field(root, "salt", config.salt);
    decoder.section(root, "datasource", [&](const YAML::Node& ds) {
        decoder.field(ds, "driverName", config.datasource.driver_name);
        decoder.field(ds, "host", config.datasource.host);
        decoder.field(ds, "port", config.datasource.port);
        decoder.field(ds, "database", config.datasource.database);
        decoder.field(ds, "username", config.datasource.username);
        decoder.field(ds, "password", config.datasource.password);
        decoder.field(ds, "charset", config.datasource.charset);
        decoder.field(ds, "loc", config.datasource.loc);
    });
    decoder.field(root, "tokenSecret", config.token_secret);
    decoder.field(root, "orderAssetApi", config.order_asset_api);
    decoder.field(root, "memoHost", config.memo_host);
    decoder.field(root, "daemonAddress", config.daemon_address);
    decoder.field(root, "headerTimeout", config.header_timeout);
    decoder.field(root, "idleTimeout", config.idle_timeout);
    decoder.field(root, "bodyTimeout", config.body_timeout);
    decoder.field(root, "headerMemory", config.header_memory);
    decoder.field(root, "bodyMemory", config.body_memory);
}

}  // namespace

const ServerConfig& server_config() { return global_server_config(); }

void set_server_config(ServerConfig config) { global_server_config() = std::move(config); }

std::string yaml_file_name(std::optional<std::string_view> env) {
    return "application." + std::string(env.value_or("local")) + ".yml";
}

std::string join_config_path(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string path(dir);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path != "/") path += '/';
    return path + std::string(name);
}

Status load_server_config(const std::string& path, ServerConfig& config) {
    auto text = frame::read_whole_file(path);
    if (!text) return text.error();
    return decode_server_config(*text, path, config);
}

Status decode_server_config(std::string_view text, const std::string& path, ServerConfig& config) {
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception& ex) {
        // The parser's message names a line and column, never the value it stopped at.
        return make_error(path + ": " + ex.msg + " at line " + std::to_string(ex.mark.line + 1));
    }
    Decoder decoder;
    if (root.IsMap()) {
        decode(root, config, decoder);
    } else if (root.IsDefined() && !root.IsNull()) {
        ++decoder.failures;
    }
    if (decoder.failures > 0) {
        // The record keeps what did decode, but a service must not run on half its settings (a port
        // of 0, hashes made without the salt): the caller stops.
        log::print_line("read config failed");
        return make_error(path + ": a setting has a value of the wrong kind");
    }
    return {};
}

Status init_config() {
    auto zconfig = read_config();
    if (!zconfig) return zconfig.error();
    const char* env = std::getenv("ENV");
    std::optional<std::string_view> env_value;
    if (env) env_value = env;
    std::string path = join_config_path(zconfig->dbconfig().config(), yaml_file_name(env_value));
    ServerConfig config = server_config();
    Status loaded = load_server_config(path, config);
    if (!loaded) return loaded;
    set_server_config(std::move(config));
    return {};
}

}  // namespace jox::config
