// Temporary implementations so that areas link while the frame is written; replaced by the frame's files.
#include <cstdlib>
#include <iostream>

#include "frame/config.hpp"
#include "frame/log.hpp"

namespace jox::frame {
namespace {
// Built on the first call, so code that runs during static initialization can already ask for it.
ServerConfig& global_config() {
    static ServerConfig config;
    return config;
}
}  // namespace
std::string root_dir() {
    const char* r = std::getenv("JOX_MANAGE_ROOT");
    // A variable that is set but empty counts as unset.
    return r && *r ? r : "/opt/jox_manage";
}
std::string config_json_path() { return root_dir() + "/app/config/config.json"; }
const ServerConfig& server_config() { return global_config(); }
// Assigns into the same object, so a reference handed out earlier by server_config() stays valid
// and shows the new values.
void set_server_config(ServerConfig config) { global_config() = std::move(config); }
}  // namespace jox::frame

namespace jox::log {
// One record is one line: level, message, then the fields as key=value in the order given, parted
// by tabs. The source location its callers take is not printed.
static void emit(std::string_view level, std::string_view msg, Fields fields) {
    std::cout << level << '\t' << msg;
    for (auto& f : fields) std::cout << '\t' << f.first << '=' << f.second;
    std::cout << '\n';
}
void debug(std::string_view m, Fields f, std::source_location) { emit("DEBUG", m, f); }
void info(std::string_view m, Fields f, std::source_location) { emit("INFO", m, f); }
void warn(std::string_view m, Fields f, std::source_location) { emit("WARN", m, f); }
void error(std::string_view m, Fields f, std::source_location) { emit("ERROR", m, f); }
void file_println(std::string_view text) { std::cout << "jox_manage " << text << '\n'; }
}  // namespace jox::log
