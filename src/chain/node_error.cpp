#include "chain/node_error.hpp"

#include <nlohmann/json.hpp>

namespace jox::chain {
namespace {

void append_text(std::string& out, const nlohmann::json& value) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return;
    out += ": " + value.get<std::string>();
}

}  // namespace

std::string node_error_text(std::string_view endpoint, long status, std::string_view body) {
    std::string out = std::string(endpoint) + " answered status " + std::to_string(status);
    auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return out;
    append_text(out, answer.value("message", nlohmann::json()));
    const auto error = answer.value("error", nlohmann::json::object());
    if (!error.is_object()) return out;
    append_text(out, error.value("what", nlohmann::json()));
    const auto details = error.value("details", nlohmann::json::array());
    if (!details.is_array()) return out;
    for (const auto& detail : details)
        if (detail.is_object()) append_text(out, detail.value("message", nlohmann::json()));
    return out;
}

}  // namespace jox::chain
