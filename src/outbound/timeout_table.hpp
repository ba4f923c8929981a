#pragma once
// Per-request time-out choice: a URL override (scheme://host[:port]/path) beats a host override
// (host[:port]), which beats the default.
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "miner.pb.h"
#include "outbound/checked_url.hpp"

namespace jox::outbound {

class TimeoutTable {
public:
    // Fills the overrides from the two lists; a later entry with the same key replaces an earlier one.
    explicit TimeoutTable(const proto::HttpCliConfig& config);

    std::chrono::seconds timeout_for(const ParsedUrl& url) const;
    std::chrono::seconds default_timeout() const { return default_; }

    // "scheme://host[:port]path": the key of a URL override.
    static std::string url_key(const ParsedUrl& url);

private:
    std::chrono::seconds default_;
    // Filled once in the constructor and only read afterwards, so readers need no lock.
    std::unordered_map<std::string, std::chrono::seconds> by_url_;
    std::unordered_map<std::string, std::chrono::seconds> by_host_;
};

}  // namespace jox::outbound
