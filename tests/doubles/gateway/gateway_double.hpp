#pragma once
// Stand-in gateway on loopback: answers every GET with the endpoints JSON (the client record with
// the search and info endpoints, and the chain's accounts). Records the paths asked for.
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doubles/http_double/http_double.hpp"

namespace jox::test {

struct GatewayEndpoints {
    std::string node_url;    // "http://127.0.0.1:<port>" of the chain node
    std::string search_api;  // history indexer
    std::string info_api;    // account lookup base
    std::string chain_id;
};

class GatewayDouble {
public:
    explicit GatewayDouble(GatewayEndpoints endpoints);
    ~GatewayDouble();

    std::string url() const { return server_.base_url(); }
    // The answer's JSON as served.
    nlohmann::json answer() const;
    // The next `count` requests fail with this reply.
    void fail_next(int count, HttpReply reply);
    std::vector<std::string> paths() const;

private:
    HttpReply handle(const HttpExchange& exchange);

    mutable std::mutex mutex_;
    GatewayEndpoints endpoints_;
    int failures_left_ = 0;
    HttpReply failure_;
    std::vector<std::string> paths_;
    HttpDouble server_;
};

}  // namespace jox::test
