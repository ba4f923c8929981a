/*
 * Decides whether a registration item holds values that can be stored and counted, and answers the
 * first refusal found as a message. The two public overloads only pair their item's texts with
 * their keys; the shared template runs the checks in a fixed order: text lengths, weight, space,
 * then hosts.
 */
#include "api/manage/registration_checks.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "objstore/bucket_check.hpp"
#include "objstore/endpoint.hpp"

namespace jox::api::manage {
namespace {

using NamedText = std::pair<std::string_view, const std::string*>;

// The checks both kinds of registration share; `texts` are the item's texts with their keys.
template <class Item>
std::optional<std::string> refusal(const Item& item, const std::vector<NamedText>& texts) {
    // Runs first, so the space parser and the host check below see at most 256 bytes. A text of
    // exactly 256 bytes passes; one of 257 is refused under its key.
    for (const auto& [name, text] : texts)
        if (text->size() > kMaxRegistrationText)
            return fmt::format("{} must be at most {} bytes", name, kMaxRegistrationText);
    if (item.weight < 0) return std::string("weight must be 0 or more");
    const auto space = objstore::parse_space(item.space);
    // The bound is 2^63 - 1 shifted right by 30, so 8589934591 GiB passes. One more GiB would make
    // 2^63 bytes, which a signed 64-bit count cannot hold.
    if (!space || *space > static_cast<uint64_t>(kMaxSpaceGib))
        return fmt::format("space must be a whole number of GiB from 0 to {}", kMaxSpaceGib);
    for (const auto& [name, text] : {NamedText{"address", &item.address}, NamedText{"ipaddress", &item.ipaddress}})
        if (auto st = objstore::check_miner_host(*text); !st) return fmt::format("{} {}", name, st.message());
    return std::nullopt;
}

}  // namespace

std::optional<std::string> registration_refusal(const MinerRegisterItem& item) {
    // A text left out of this list gets no length check, so a new text member needs an entry here.
    // The pointers refer into the caller's item.
    return refusal(item, {{"ipaddress", &item.ipaddress},
                          {"space", &item.space},
                          {"miner_type", &item.miner_type},
                          {"access_key", &item.access_key},
                          {"secret_key", &item.secret_key},
                          {"bucket", &item.bucket},
                          {"quv_account", &item.quv_account},
                          {"address", &item.address}});
}

std::optional<std::string> registration_refusal(const PMinerRegisterItem& item) {
    return refusal(item, {{"ipaddress", &item.ipaddress},
                          {"space", &item.space},
                          {"miner_type", &item.miner_type},
                          {"quv_account", &item.quv_account},
                          {"pin_size", &item.pin_size},
                          {"stake_asset", &item.stake_asset},
                          {"peer_id", &item.peer_id},
                          {"rpc", &item.rpc},
                          {"token_key", &item.token_key},
                          {"pellam_id", &item.pellam_id},
                          {"access_key", &item.access_key},
                          {"secret_key", &item.secret_key},
                          {"bucket", &item.bucket},
                          {"address", &item.address}});
}

}  // namespace jox::api::manage
