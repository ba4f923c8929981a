#pragma once
// The wire answer of GetOrderMiner built from an order's shares.
#include "storage.pb.h"
#include "storage/order_space.hpp"

namespace jox::storage {

// bill_id and one wire OrderMiner per share: the storage address, the share in bytes, the miner's
// credentials and bucket, and the low 32 bits of its weight. The memo is not sent.
proto::GetOrderMinerResp order_miner_reply(const OrderSpace& space);

}  // namespace jox::storage
