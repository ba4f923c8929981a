#pragma once
// The checks a registration passes before anything is asked of its miner or written: values the tables
// and the figures can hold, and addresses that can be a miner's.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "api/manage/manage_records.hpp"

namespace jox::api::manage {

// Every text of a registration (ids, names, keys, addresses) is at most this many bytes.
inline constexpr std::size_t kMaxRegistrationText = 256;
// The most GiB a miner may offer: the space in bytes (x 2^30) still fits a signed 64-bit count.
inline constexpr int64_t kMaxSpaceGib = std::numeric_limits<int64_t>::max() >> 30;

// The refusal's message, or nothing when the registration passes.
std::optional<std::string> registration_refusal(const MinerRegisterItem& item);
std::optional<std::string> registration_refusal(const PMinerRegisterItem& item);

}  // namespace jox::api::manage
