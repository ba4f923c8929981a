// config.json: read afresh at every use, checked strictly, decoded through the protobuf JSON mapping.
#include "frame/config.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <google/protobuf/util/json_util.h>

#include "frame/strict_json.hpp"

namespace jox::frame {

std::string root_dir() {
    const char* root = std::getenv("JOX_MANAGE_ROOT");
    // A variable that is set but empty counts as unset.
    return root && *root ? root : "/opt/jox_manage";
}

std::string config_json_path() { return root_dir() + "/app/config/config.json"; }

Result<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error("open " + path + ": cannot read the file");
    std::ostringstream content;
    // An empty file sets the fail bit of content, not of in, so it comes back as empty text rather
    // than an error.
    content << in.rdbuf();
    if (in.bad()) return make_error("read " + path + ": read error");
    return content.str();
}

Result<proto::ZConfig> parse_cfg_config_text(std::string_view text) {
    proto::ZConfig config;
    // The strict check runs first, against the message's own descriptor; text it refuses never
    // reaches the protobuf parser.
    if (auto strict = check_strict_json(text, proto::ZConfig::descriptor()); !strict)
        return make_error("config.json: " + strict.message());
    google::protobuf::util::JsonParseOptions options;
    // A key that ZConfig does not define is skipped instead of failing the whole file.
    options.ignore_unknown_fields = true;
    auto status = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(text.data(), text.size()), &config, options);
    if (!status.ok()) return make_error("config.json: " + std::string(status.message()));
    return config;
}

Result<proto::ZConfig> parse_cfg_config(const std::string& path) {
    auto text = read_whole_file(path);
    if (!text) return text.error();
    // Decoding errors start with "config.json: " whatever the path; only read errors name the
    // actual file.
    return parse_cfg_config_text(*text);
}

Result<proto::ZConfig> read_config() { return parse_cfg_config(config_json_path()); }

}  // namespace jox::frame
