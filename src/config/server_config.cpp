// The YAML server settings: one process-wide record filled at start-up. No value of it is ever printed.
#include "config/server_config.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "config/pool_config.hpp"
#include "frame/print_line.hpp"

namespace jox::config {
namespace {

// The first call creates the record, and the language makes that creation thread-safe. Later
// access takes no lock, so a write must not overlap with readers on other threads.
ServerConfig& global_server_config() {
    // Never destroyed: background threads may still read it while the process ends.
    static ServerConfig* config = new ServerConfig();
    return *config;
}

std::string& global_server_config_path() {
    static std::string* path = new std::string();
    return *path;
}

// Which settings chose the settings file's place: its folder and the ENV of its name.
std::string where_settings_are_looked_for(const std::string& folder, const char* env, const std::string& json_path) {
    // With ENV=prod and an empty folder the text begins "application.$ENV.yml with ENV=prod, in
    // the working directory". A null `env` gives "ENV unset", while an empty one gives "ENV=".
    std::string named = "application.$ENV.yml with " + (env ? "ENV=" + std::string(env) : std::string("ENV unset"));
    if (folder.empty()) return named + ", in the working directory, as dbConfig.config is empty in " + json_path;
    return named + ", in the folder dbConfig.config names in " + json_path;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can yield for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The value under `key` in a map, keys compared without regard to case; an undefined node when absent.
YAML::Node find_key(const YAML::Node& map, std::string_view key) {
    if (!map.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    const std::string wanted = lower(key);
    // Where two keys differ only in case, such as "port" and "Port", the first one met in the
    // iteration wins. Keys that are not scalars are passed over.
    for (const auto& pair : map) {
        if (pair.first.IsScalar() && lower(pair.first.Scalar()) == wanted) return pair.second;
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

// Names the wanted kind for failure messages. Anything but std::string counts as a whole number,
// so field() on a bool or a floating-point target would need a further branch here.
template <class T>
constexpr const char* kind_of() {
    if constexpr (std::is_same_v<T, std::string>) return "a text";
    else return "a whole number";
}

// Decodes fields one by one so that one bad value leaves the others; says what each failure wanted,
// never the value it found (a secret may be there).
class Decoder {
public:
    std::vector<std::string> failures;

    // An absent or null key leaves the target as it was, which is how defaults survive: without
    // "idleTimeout" the value stays 75. A list or map in place of a scalar, and a scalar that does
    // not convert, both end in fail(). The assignment happens only after the conversion succeeded,
    // so a bad value leaves the target untouched too.
    template <class T>
    void field(const YAML::Node& map, std::string_view key, T& target) {
        YAML::Node node = find_key(map, key);
        if (!node.IsDefined() || node.IsNull()) return;
        try {
            if (node.IsScalar()) {
                target = node.as<T>();
                return;
            }
        } catch (const YAML::Exception&) {}
        fail(node, key, kind_of<T>());
    }

    // Runs `body` on a nested map with the prefix extended for its messages. An absent or null
    // section is skipped without a failure, so its fields keep their values.
    void section(const YAML::Node& map, std::string_view key, const std::function<void(const YAML::Node&)>& body) {
        YAML::Node node = find_key(map, key);
        if (!node.IsDefined() || node.IsNull()) return;
        if (!node.IsMap()) return fail(node, key, "a map of settings");
        // Exchange returns the old prefix while setting the new one: at the top level "" is kept
        // in `outer` and prefix_ becomes "datasource.", so a bad port inside is reported as
        // "datasource.port". Restoring it afterwards keeps later root fields from carrying the
        // section's name.
        const std::string outer = std::exchange(prefix_, prefix_ + std::string(key) + ".");
        body(node);
        prefix_ = outer;
    }

    void fail(const YAML::Node& node, std::string_view key, std::string_view wanted) {
        failures.push_back(prefix_ + std::string(key) + " takes " + std::string(wanted) + " (line " +
                           std::to_string(node.Mark().line + 1) + ")");
    }

private:
    std::string prefix_;  // "datasource." inside that section
};

// Binds each setting's key to its place in the record. The order here is the order in which
// failures are listed, and the two "port" keys stay apart because each is looked up in its own
// map.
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

// Assigns into the existing object, so references handed out earlier by server_config() stay valid
// and show the new values.
void set_server_config(ServerConfig config) { global_server_config() = std::move(config); }

std::string yaml_file_name(std::optional<std::string_view> env) {
    return "application." + std::string(env.value_or("local")) + ".yml";
}

std::string join_config_path(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    // Trailing slashes are dropped down to the last character: "conf//" becomes "conf" and then
    // "conf/". A lone "/" stays and gets no second slash, so the root folder gives
    // "/application.local.yml".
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

// Syntax errors and undecodable values differ in effect: the first return before `config` is
// touched, the second after the good values were already written into it. A caller that needs all
// or nothing has to pass a copy.
Status decode_server_config(std::string_view text, const std::string& path, ServerConfig& config) {
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception& ex) {
        // The parser's message names a line and column, never the value it stopped at.
        return make_error(path + ": " + ex.msg + " at line " + std::to_string(ex.mark.line + 1));
    }
    Decoder decoder;
    // An empty file loads as a null node and takes neither branch, so it succeeds and leaves
    // `config` unchanged. A list or a bare scalar at the top is a failure.
    if (root.IsMap()) {
        decode(root, config, decoder);
    } else if (root.IsDefined() && !root.IsNull()) {
        decoder.failures.push_back("the file holds no map of settings");
    }
    if (!decoder.failures.empty()) {
        // The record keeps what did decode, but a service must not run on half its settings (a port
        // of 0, hashes made without the salt): the caller stops.
        log::print_line("read config failed");
        std::string message = path + ": ";
        for (size_t i = 0; i < decoder.failures.size(); ++i) message += (i ? "; " : "") + decoder.failures[i];
        return make_error(message);
    }
    return {};
}

const std::string& server_config_path() { return global_server_config_path(); }

// Goes from config.json to the folder it names, from there to the YAML file, and then to the
// record. It reads config.json itself rather than through read_config(), so that a read failure
// can carry the hint about the root directory while a decode failure does not.
Status init_config() {
    const std::string json_path = config_json_path();
    auto json_text = frame::read_whole_file(json_path);
    if (!json_text)
        return make_error(json_text.message() +
                          " (config.json lies in app/config/ under the root directory: JOX_MANAGE_ROOT, default "
                          "/opt/jox_manage)");
    auto zconfig = parse_cfg_config_text(*json_text, json_path);
    if (!zconfig) return zconfig.error();
    const char* env = std::getenv("ENV");
    // Keeps an unset ENV apart from an empty one; building a string_view from a null pointer is
    // undefined, so the assignment depends on the test.
    std::optional<std::string_view> env_value;
    if (env) env_value = env;
    const std::string& folder = zconfig->dbconfig().config();
    std::string path = frame::absolute_path(join_config_path(folder, yaml_file_name(env_value)));
    // Stored before the file is read, so server_config_path() names the file even when reading or
    // decoding it fails.
    global_server_config_path() = path;
    auto text = frame::read_whole_file(path);
    if (!text) return make_error(text.message() + " (" + where_settings_are_looked_for(folder, env, json_path) + ")");
    // Decoding works on a copy of the current record. Absent keys keep their present values, and
    // the process-wide record is replaced only once the whole file decoded without a failure.
    ServerConfig config = server_config();
    Status loaded = decode_server_config(*text, path, config);
    if (!loaded) return loaded;
    set_server_config(std::move(config));
    return {};
}

}  // namespace jox::config
