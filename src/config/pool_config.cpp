// config.json: read afresh at every use, checked strictly, decoded through the protobuf JSON mapping.
#include "config/pool_config.hpp"

#include <google/protobuf/util/json_util.h>

#include "frame/strict_json.hpp"

namespace jox::config {

std::string config_json_path() { return frame::root_dir() + "/app/config/config.json"; }

// Two passes over the same text: the strict check against the ZConfig descriptor runs first, so
// the protobuf parser sees only text that passed it. Failures of both passes start with `name`.
Result<proto::ZConfig> parse_cfg_config_text(std::string_view text, std::string_view name) {
    proto::ZConfig config;
    if (auto strict = frame::check_strict_json(text, proto::ZConfig::descriptor()); !strict)
        return make_error(std::string(name) + ": " + strict.message());
    google::protobuf::util::JsonParseOptions options;
    // Without this, one key that ZConfig lacks would fail the whole decode instead of being
    // skipped.
    options.ignore_unknown_fields = true;
    auto status = google::protobuf::util::JsonStringToMessage(google::protobuf::StringPiece(text.data(), text.size()),
                                                              &config, options);
    if (!status.ok()) return make_error(std::string(name) + ": " + std::string(status.message()));
    return config;
}

// The path doubles as the name in decode messages; a read failure is passed on unchanged, without
// that prefix.
Result<proto::ZConfig> parse_cfg_config(const std::string& path) {
    auto text = frame::read_whole_file(path);
    if (!text) return text.error();
    return parse_cfg_config_text(*text, path);
}

Result<proto::ZConfig> read_config() { return parse_cfg_config(config_json_path()); }

}  // namespace jox::config
