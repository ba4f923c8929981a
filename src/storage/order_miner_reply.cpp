/*
 * Copies an order's shares into the wire message one to one and in their order, turning each
 * share's GiB text into bytes.
 */
#include "storage/order_miner_reply.hpp"

#include <cstdint>
#include <limits>

#include "storage/space_plan.hpp"

namespace jox::storage {

namespace {

// GiB to bytes; sizes beyond what 64 bits hold are capped rather than wrapped.
int64_t gib_to_bytes(int64_t gib) {
    // This is 2^33 - 1: 8589934591 GiB still fits, while one more would be 2^63 bytes, just past
    // the largest int64_t.
    constexpr int64_t max_gib = std::numeric_limits<int64_t>::max() >> 30;
    if (gib > max_gib) return std::numeric_limits<int64_t>::max();
    if (gib < -max_gib) return std::numeric_limits<int64_t>::min();
    return gib * (int64_t{1} << 30);
}

std::string storage_address(const OrderMiner& m) {
    if (!m.address.empty()) return m.address;
    return "http://" + m.ipaddress + ":" + m.port;
}

}  // namespace

proto::GetOrderMinerResp order_miner_reply(const OrderSpace& space) {
    proto::GetOrderMinerResp resp;
    resp.set_bill_id(space.bill_id);
    for (const auto& m : space.order_miner) {
        auto* w = resp.add_order_miner();
        w->set_ipaddress(storage_address(m));
        // A share of "2" is sent as 2147483648; text that is not a whole number is sent as 0.
        w->set_space(gib_to_bytes(whole_number_or_zero(m.space)));
        w->set_token(m.token);
        w->set_status(m.status);
        w->set_access_key(m.access_key);
        w->set_secret_key(m.secret_key);
        // Keeps the low 32 bits: 4294967297 is sent as 1.
        w->set_weight(static_cast<int32_t>(static_cast<uint32_t>(m.weight)));
        w->set_miner_type(m.miner_type);
        w->set_bucket(m.bucket);
    }
    return resp;
}

}  // namespace jox::storage
