#include "outbound/timeout_table.hpp"

namespace jox::outbound {
namespace {

std::chrono::seconds seconds_of(uint64_t value) {
    // Clamp absurd values so that later arithmetic in microseconds cannot overflow.
    constexpr uint64_t max_seconds = 1ull << 31;
    return std::chrono::seconds(static_cast<int64_t>(value > max_seconds ? max_seconds : value));
}

}  // namespace

TimeoutTable::TimeoutTable(const proto::HttpCliConfig& config) : default_(seconds_of(config.timeout())) {
    for (const auto& entry : config.url()) {
        auto parsed = parse_http_url(entry.uri());
        // An entry that is no http(s) URL can never match a request; it is skipped.
        if (parsed) by_url_[url_key(*parsed)] = seconds_of(entry.cfg().timeout());
    }
    for (const auto& entry : config.host()) by_host_[entry.host()] = seconds_of(entry.cfg().timeout());
}

std::string TimeoutTable::url_key(const ParsedUrl& url) { return url.scheme + "://" + url.host_port() + url.path; }

std::chrono::seconds TimeoutTable::timeout_for(const ParsedUrl& url) const {
    if (auto it = by_url_.find(url_key(url)); it != by_url_.end()) return it->second;
    if (auto it = by_host_.find(url.host_port()); it != by_host_.end()) return it->second;
    return default_;
}

}  // namespace jox::outbound
