/*
 * Turns decoded bill and order records back into JSON objects, one assignment per member. The
 * sequence of assignments sets the order of the members in the output, so moving a line changes
 * the answer's text. Creation and update times pass through date_time, which fills in missing
 * ones; other texts, amounts and dates among them, are written exactly as the record holds them,
 * even when empty.
 */
#include "chain/indexer_json.hpp"

#include "frame/json.hpp"

namespace jox::chain::indexer {
namespace {

// Stands in for an empty date-time, so that the member is still a parseable RFC 3339 time and not
// an empty text.
constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

std::string date_time(const std::string& text) { return text.empty() ? kZeroTime : text; }

// The double braces build an object with one member, not an array. A reference that was missing on
// input gives {"id": ""}, never null.
Json id_of(const IdRef& ref) { return {{"id", ref.id}}; }

}  // namespace

Json to_json(const FindBill& b) {
    Json out;
    out["created_time"] = date_time(b.created_time);
    out["createdAt"] = date_time(b.created_at);
    out["updatedAt"] = date_time(b.updated_at);
    out["memo"] = b.memo;
    out["id"] = b.id;
    out["owner"] = b.owner;
    // A bill's state is a text, while both order records write theirs as a number.
    out["state"] = b.state;
    out["unmatched_amount"] = b.unmatched_amount;
    out["matched_amount"] = b.matched_amount;
    out["price"] = b.price;
    // Not passed through date_time: a missing expiry stays an empty text.
    out["expire_on"] = b.expire_on;
    out["deposit_ratio"] = b.deposit_ratio;
    out["maker"] = {{"benchmark_stake_rate", b.maker.benchmark_stake_rate}};
    return out;
}

Json to_json(const FindOrder& o) {
    Json out;
    out["createdAt"] = date_time(o.created_at);
    out["updatedAt"] = date_time(o.updated_at);
    out["memo"] = o.memo;
    out["cancel_date"] = o.cancel_date;
    out["deliver_start_date"] = o.deliver_start_date;
    out["id"] = o.id;
    out["deposit_amount"] = o.deposit_amount;
    out["deposit_valid"] = o.deposit_valid;
    out["epoch"] = o.epoch;
    out["order_id"] = o.order_id;
    out["latest_settlement_date"] = o.latest_settlement_date;
    out["lock_pledge_amount"] = o.lock_pledge_amount;
    out["miner_lock_quv_amount"] = o.miner_lock_quv_amount;
    out["miner_lock_pst_amount"] = o.miner_lock_pst_amount;
    out["miner_lock_rsi_amount"] = o.miner_lock_rsi_amount;
    out["miner_rsi_amount"] = o.miner_rsi_amount;
    out["price_amount"] = o.price_amount;
    out["settlement_pledge_amount"] = o.settlement_pledge_amount;
    out["state"] = o.state;
    out["user_pledge_amount"] = o.user_pledge_amount;
    out["user_rsi_amount"] = o.user_rsi_amount;
    return out;
}

// Carries the same amounts and dates as FindOrder but in another member order, and adds the linked
// user, bill and miner as nested id objects, so the two functions cannot share one body.
Json to_json(const FindSellingOrder& o) {
    Json out;
    out["id"] = o.id;
    out["epoch"] = o.epoch;
    out["user_pledge_amount"] = o.user_pledge_amount;
    out["miner_lock_pst_amount"] = o.miner_lock_pst_amount;
    out["miner_lock_quv_amount"] = o.miner_lock_quv_amount;
    out["price_amount"] = o.price_amount;
    out["settlement_pledge_amount"] = o.settlement_pledge_amount;
    out["lock_pledge_amount"] = o.lock_pledge_amount;
    out["state"] = o.state;
    out["deliver_start_date"] = o.deliver_start_date;
    out["latest_settlement_date"] = o.latest_settlement_date;
    out["miner_lock_rsi_amount"] = o.miner_lock_rsi_amount;
    out["miner_rsi_amount"] = o.miner_rsi_amount;
    out["user_rsi_amount"] = o.user_rsi_amount;
    out["deposit_amount"] = o.deposit_amount;
    out["deposit_valid"] = o.deposit_valid;
    out["order_id"] = o.order_id;
    out["cancel_date"] = o.cancel_date;
    out["user"] = id_of(o.user);
    out["bill"] = id_of(o.bill);
    out["miner"] = id_of(o.miner);
    out["createdAt"] = date_time(o.created_at);
    out["updatedAt"] = date_time(o.updated_at);
    out["memo"] = o.memo;
    out["zov_id"] = o.zov_id;
    return out;
}

}  // namespace jox::chain::indexer
