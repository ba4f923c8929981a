#include "storage/order_miner_reply.hpp"

#include <cstdint>
#include <limits>

#include "storage/space_plan.hpp"

namespace jox::storage {

namespace {

// GiB to bytes; sizes beyond what 64 bits hold are capped rather than wrapped.
int64_t gib_to_bytes(int64_t gib) {
    constexpr int64_t max_gib = std::numeric_limits<int64_t>::max() >> 30;
    if (gib > max_gib) return std::numeric_limits<int64_t>::max();
    if (gib < -max_gib) return std::numeric_limits<int64_t>::min();
    return gib * (int64_t{1} << 30);
}

std::string storage_address(const OrderMiner& m) {
    if (!m.Address.empty()) return m.Address;
    return "http://" + m.Ipaddress + ":" + m.Port;
}

}  // namespace

proto::GetOrderMinerResp order_miner_reply(const OrderSpace& space) {
    proto::GetOrderMinerResp resp;
    resp.set_bill_id(space.BillId);
    for (const auto& m : space.OrderMiner) {
        auto* w = resp.add_order_miner();
        w->set_ipaddress(storage_address(m));
        w->set_space(gib_to_bytes(whole_number_or_zero(m.Space)));
        w->set_token(m.Token);
        w->set_status(m.Status);
        w->set_access_key(m.AccessKey);
        w->set_secret_key(m.SecretKey);
        w->set_weight(static_cast<int32_t>(static_cast<uint32_t>(m.Weight)));
        w->set_miner_type(m.MinerType);
        w->set_bucket(m.Bucket);
    }
    return resp;
}

}  // namespace jox::storage
