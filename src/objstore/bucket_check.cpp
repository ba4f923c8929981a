/*
 * Decides whether a miner's offered space can be registered: the space text is parsed first, then
 * the storage server is asked whether the bucket exists and what its quota is. The first failing
 * step returns its text, so a bad space value costs no request. An empty string means the miner
 * passed.
 */
#include "objstore/bucket_check.hpp"

#include <charconv>
#include <chrono>
#include <string>

#include "frame/print_line.hpp"
#include "frame/time_util.hpp"
#include "objstore/storage_client.hpp"

namespace jox::objstore {
namespace {

constexpr int kGibShift = 30;

// "Bucket found." and its opposite go to standard error after the date and time.
void note_bucket(std::string_view text) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    log::print_error_line(frame::format_utc(now) + " " + std::string(text));
}

}  // namespace

std::optional<uint64_t> parse_space(std::string_view space) {
    if (space.empty()) return uint64_t{0};
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(space.data(), space.data() + space.size(), value);
    // from_chars reports overflow in ec and stops at the first non-digit, so "12GB" leaves end
    // short of the text and is refused; "-1" is refused too, as the type is unsigned.
    if (ec != std::errc() || end != space.data() + space.size()) return std::nullopt;
    return value;
}

bool exceeds_quota(uint64_t quota_bytes, uint64_t space_gib) {
    if (quota_bytes == 0) return false;
    // space × 2^30 > quota, without the product overflowing.
    if (space_gib > (UINT64_MAX >> kGibShift)) return true;
    // An exact fit passes: a quota of 10737418240 bytes holds 10 GiB, while 11 GiB is 11811160064
    // bytes and exceeds it.
    return quota_bytes < (space_gib << kGibShift);
}

std::string link_s3_bucket(const BucketCheck& check, const outbound::TransferLimits& limits) {
    const auto space = parse_space(check.space);
    if (!space) return "space must be a whole number of GiB";
    auto client = StorageClient::create(check.address,
                                        registration_endpoint(check.address, check.ipaddress, check.port),
                                        Credentials{check.access_key, check.secret_key}, limits);
    if (!client) return client.message();
    auto exists = client->bucket_exists(check.bucket);
    if (!exists) return exists.message();
    if (!*exists) {
        note_bucket(kBucketNotFound);
        return kBucketNotFound;
    }
    note_bucket("Bucket found.");
    // A quota that cannot be read counts as none.
    auto quota = client->bucket_quota(check.bucket);
    if (exceeds_quota(quota ? *quota : 0, *space)) return kSpaceExceedsQuota;
    return {};
}

}  // namespace jox::objstore
