#pragma once
// The check a new object-storage miner must pass: its bucket exists and the bucket's quota holds the
// space it offers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outbound/checked_url.hpp"

namespace jox::objstore {

struct BucketCheck {
    std::string access_key;
    std::string secret_key;
    std::string bucket;
    std::string ipaddress;
    std::string address;
    int64_t port = 0;
    std::string space;  // GiB, decimal text
};

inline constexpr char kBucketNotFound[] = "Bucket not found.";
inline constexpr char kSpaceExceedsQuota[] = "Miner registration space exceeds quota";

// Empty when the miner passes, otherwise the reason.
std::string link_s3_bucket(const BucketCheck& check, const outbound::TransferLimits& limits);

// The offered space in GiB: empty text is 0; anything but decimal digits is no space.
std::optional<uint64_t> parse_space(std::string_view space);

// True when a quota is set (not 0) and `space_gib` GiB do not fit in it.
bool exceeds_quota(uint64_t quota_bytes, uint64_t space_gib);

}  // namespace jox::objstore
