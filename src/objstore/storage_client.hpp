#pragma once
// Client of a miner's object-storage server: the bucket check of the storage API and the bucket quota
// and data usage of its administration API. Every request is signed with the miner's static keys
// (signature version 4, region "us-east-1", service "s3"), goes only to that miner's own endpoint over
// http or https, follows no redirect and has a time limit.
#include <cstdint>
#include <map>
#include <string>

#include "frame/result.hpp"
#include "objstore/endpoint.hpp"
#include "outbound/checked_url.hpp"

namespace jox::objstore {

struct Credentials {
    std::string access_key;
    std::string secret_key;  // never in a log or an error text
};

// Time limits of every request to a miner's server.
outbound::TransferLimits storage_limits();

// Bucket sizes in bytes from the data-usage answer.
struct DataUsage {
    std::map<std::string, uint64_t> bucket_sizes;
    // 0 when the bucket is not listed.
    uint64_t size_of(const std::string& bucket) const;
};

class StorageClient {
public:
    // Refuses an endpoint that check_endpoint refuses.
    static Result<StorageClient> create(std::string_view address, Endpoint endpoint, Credentials credentials,
                                        outbound::TransferLimits limits = storage_limits());

    // HEAD of the bucket: true when it exists (200), false when the server does not know it (404).
    Result<bool> bucket_exists(const std::string& bucket) const;
    // The bucket's quota in bytes; 0 when none is set.
    Result<uint64_t> bucket_quota(const std::string& bucket) const;
    // The server's per-bucket usage.
    Result<DataUsage> data_usage() const;

private:
    StorageClient(Endpoint endpoint, Credentials credentials, outbound::TransferLimits limits);

    struct Answer {
        long status = 0;
        std::string body;
    };
    Result<Answer> signed_request(bool head, const std::string& path_and_query, std::size_t max_body) const;

    Endpoint endpoint_;
    Credentials credentials_;
    outbound::TransferLimits limits_;
};

// Quota and usage answers (JSON; only the values used here are read).
Result<uint64_t> quota_from_json(const std::string& body);
Result<DataUsage> data_usage_from_json(const std::string& body);

}  // namespace jox::objstore
