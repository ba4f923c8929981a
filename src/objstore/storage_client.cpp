/*
 * Sends signed requests to a miner's storage server and turns the answers into bucket existence,
 * quota and usage. A client comes from create, which checks the endpoint first. Each public
 * request builds a path, goes through signed_request and judges the HTTP status itself; quota and
 * usage bodies then pass to the JSON functions. Failed transfers, unexpected statuses and
 * unreadable answers end as errors in the Result.
 */
#include "objstore/storage_client.hpp"

#include <curl/curl.h>

#include "frame/json.hpp"
#include "objstore/bucket_name.hpp"
#include "outbound/http_transfer.hpp"

namespace jox::objstore {
namespace {

constexpr char kSigV4Scope[] = "aws:amz:us-east-1:s3";
// SHA-256 of an empty body: the payload hash of every request here.
constexpr char kEmptyPayloadHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr char kAdminPrefix[] = "/minio/admin/v3/";
// Allows 64 KiB for a quota answer; the usage answer gets 16 MiB because it grows with the number
// of buckets.
constexpr std::size_t kQuotaAnswerCap = 64u << 10;
constexpr std::size_t kUsageAnswerCap = 16u << 20;

Error status_error(std::string_view what, long status) {
    return unavailable_error(std::string(what) + " answered HTTP status " + std::to_string(status));
}

// A JSON number that fits 64 unsigned bits; anything else is not a size.
Result<uint64_t> size_value(const SortedJson& value, std::string_view key) {
    // Negative numbers, fractions and numeric strings fall through to the error.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    return unavailable_error(std::string(key) + " is not a size in bytes");
}

}  // namespace

// These limits are the default of create and also feed default_usage_pass_options and
// use_process_storage, so a change here reaches the probe and the usage pass too.
outbound::TransferLimits storage_limits() {
    outbound::TransferLimits limits;
    limits.connect = std::chrono::seconds(3);
    limits.total = std::chrono::seconds(10);
    limits.refuse_forbidden_addresses = true;
    return limits;
}

uint64_t DataUsage::size_of(const std::string& bucket) const {
    auto it = bucket_sizes.find(bucket);
    return it == bucket_sizes.end() ? 0 : it->second;
}

Result<StorageClient> StorageClient::create(std::string_view address, Endpoint endpoint, Credentials credentials,
                                            outbound::TransferLimits limits) {
    if (auto st = check_endpoint(address, endpoint); !st) return st.error();
    return StorageClient(std::move(endpoint), std::move(credentials), std::move(limits));
}

StorageClient::StorageClient(Endpoint endpoint, Credentials credentials, outbound::TransferLimits limits)
    : endpoint_(std::move(endpoint)), credentials_(std::move(credentials)), limits_(std::move(limits)) {}

// Returns whatever HTTP status came back as an Answer; only a failed transfer is an error. No body
// is sent, and the constant payload hash depends on that: a request with a body would need its own
// hash.
Result<StorageClient::Answer> StorageClient::signed_request(bool head, const std::string& path_and_query,
                                                            std::size_t max_body) const {
    outbound::TransferRequest request;
    request.head = head;
    request.url = endpoint_.base_url() + path_and_query;
    request.headers = {{"x-amz-content-sha256", kEmptyPayloadHash}};
    request.limits = limits_;
    request.max_body_bytes = max_body;
    // With CURLOPT_AWS_SIGV4 set, libcurl signs with the user name and password as the key pair.
    // The results are checked so that a libcurl without signing support fails here instead of
    // sending an unsigned request.
    request.prepare = [this](CURL* curl) -> Status {
        const bool ok = curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, kSigV4Scope) == CURLE_OK &&
                        curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_.access_key.c_str()) == CURLE_OK &&
                        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.secret_key.c_str()) == CURLE_OK;
        if (!ok) return make_error("cannot set request signing");
        return {};
    };
    auto answer = outbound::perform_transfer(request);
    if (!answer) return unavailable_error(answer.message());
    return Answer{answer->status, std::move(answer->body)};
}

Result<bool> StorageClient::bucket_exists(const std::string& bucket) const {
    // A malformed name is an error before anything is sent, not a "false".
    if (auto st = check_bucket_name(bucket); !st) return st.error();
    auto answer = signed_request(true, "/" + percent_encode(bucket), 0);
    if (!answer) return answer.error();
    if (answer->status == 200) return true;
    if (answer->status == 404) return false;
    // Other statuses, such as 403 for a refused key, stay errors so that they are not reported as
    // a missing bucket.
    return status_error("bucket check", answer->status);
}

Result<uint64_t> StorageClient::bucket_quota(const std::string& bucket) const {
    if (auto st = check_bucket_name(bucket); !st) return st.error();
    auto answer = signed_request(false, std::string(kAdminPrefix) + "get-bucket-quota?bucket=" + percent_encode(bucket),
                                 kQuotaAnswerCap);
    if (!answer) return answer.error();
    if (answer->status != 200) return status_error("bucket quota", answer->status);
    return quota_from_json(answer->body);
}

Result<DataUsage> StorageClient::data_usage() const {
    auto answer = signed_request(false, std::string(kAdminPrefix) + "datausageinfo", kUsageAnswerCap);
    if (!answer) return answer.error();
    if (answer->status != 200) return status_error("data usage", answer->status);
    return data_usage_from_json(answer->body);
}

Result<uint64_t> quota_from_json(const std::string& body) {
    // With exceptions turned off, broken JSON gives a discarded value, which the is_object test
    // turns into an error.
    auto doc = SortedJson::parse(body, nullptr, false);
    if (!doc.is_object()) return unavailable_error("bucket quota answer is not a JSON object");
    // Servers name the limit "quota" (older) or "size" (newer); 0 or absent means none.
    for (const char* key : {"quota", "size"}) {
        auto it = doc.find(key);
        if (it == doc.end() || it->is_null()) continue;
        auto value = size_value(*it, key);
        if (!value) return value.error();
        // A zero moves on to the next key: {"quota":0,"size":1073741824} gives 1073741824, while
        // {"quota":5,"size":9} gives 5.
        if (*value != 0) return *value;
    }
    return uint64_t{0};
}

Result<DataUsage> data_usage_from_json(const std::string& body) {
    auto doc = SortedJson::parse(body, nullptr, false);
    if (!doc.is_object()) return unavailable_error("data usage answer is not a JSON object");
    DataUsage usage;
    // Older servers list only "bucketsSizes"; "bucketsUsageInfo" wins where both name a bucket.
    if (auto sizes = doc.find("bucketsSizes"); sizes != doc.end() && sizes->is_object()) {
        for (auto& [name, value] : sizes->items()) {
            auto size = size_value(value, "bucketsSizes");
            // One unreadable size fails the whole answer, so no partial usage is returned.
            if (!size) return size.error();
            usage.bucket_sizes[name] = *size;
        }
    }
    if (auto infos = doc.find("bucketsUsageInfo"); infos != doc.end() && infos->is_object()) {
        for (auto& [name, info] : infos->items()) {
            // An entry without a size is skipped, so the bucket keeps the value it may have from
            // "bucketsSizes".
            if (!info.is_object() || !info.contains("size")) continue;
            auto size = size_value(info["size"], "bucketsUsageInfo");
            if (!size) return size.error();
            // Replaces the earlier value: "bucketsSizes" with a=10 and b=5, followed by an info
            // entry of size 12 for a, ends as a=12 and b=5.
            usage.bucket_sizes[name] = *size;
        }
    }
    return usage;
}

}  // namespace jox::objstore
