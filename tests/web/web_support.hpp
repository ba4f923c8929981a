#pragma once
// Helpers of the router tests: requests built in memory, a captured structured log and request log.
#include <memory>
#include <string>
#include <vector>

#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/memory_sink.hpp"
#include "net/http_message.hpp"
#include "web/router.hpp"

namespace jox::web::testing {

inline net::Request make_request(std::string method, std::string target, std::string body = {},
                                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    net::Request request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.body = std::move(body);
    request.remote_address = "10.1.2.3";
    request.remote_port = 40000;
    for (auto& [name, value] : headers) request.headers.add(name, value);
    return request;
}

// Installs a structured logger whose JSON lines land in memory; the entries are read back parsed.
class CapturedLog {
public:
    CapturedLog() : sink_(std::make_shared<jox::testing::MemorySink>()) {
        log::install_structured_logger(std::make_shared<log::StructuredLogger>(nullptr, nullptr, sink_));
    }
    std::vector<SortedJson> entries() const {
        std::vector<SortedJson> parsed;
        for (const auto& line : sink_->lines()) parsed.push_back(SortedJson::parse(line));
        return parsed;
    }
    // The "http" fields of the "Middleware for this request" entries.
    std::vector<std::string> request_entries() const {
        std::vector<std::string> fields;
        for (const auto& entry : entries())
            if (entry.value("msg", "") == "Middleware for this request") fields.push_back(entry.value("http", ""));
        return fields;
    }

private:
    std::shared_ptr<jox::testing::MemorySink> sink_;
};

inline const std::vector<std::pair<std::string, std::string>>& cors_headers() {
    static const std::vector<std::pair<std::string, std::string>> headers{
        {"Access-Control-Allow-Origin", "*"},         {"Access-Control-Max-Age", "86400"},
        {"Access-Control-Allow-Methods", "*"},        {"Access-Control-Allow-Headers", "*"},
        {"Access-Control-Allow-Credentials", "true"},
    };
    return headers;
}

}  // namespace jox::web::testing
