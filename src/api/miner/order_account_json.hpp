#pragma once
// The JSON form of a chain account record: the entity-base members (zero values from the node), then the
// account's members in their declared order.
#include "chain/chain_types.hpp"
#include "frame/json.hpp"
#include "web/json.hpp"

namespace jox::api::miner {

Json order_account_json(const chain::OrderAccount& account);

}  // namespace jox::api::miner
