/*
 * Turns a stored selling order and its computed figures into one flat JSON object. Stored columns
 * come from the inner row and the figures from the outer struct, so a client sees no difference
 * between them. Key names are the contract with clients and are written out by hand, so a new
 * field appears in answers only once it is added here.
 */
#include "api/provider/selling_order_item.hpp"

#include "frame/json.hpp"

namespace jox::api::provider {

Json to_json(const FindSellingOrder& order) {
    const models::FindSellingOrder& r = order.row;
    Json out = Json::object();
    out["id"] = r.id;
    out["epoch"] = r.epoch;
    out["user_pledge_amount"] = r.user_pledge_amount;
    out["miner_lock_pst_amount"] = r.miner_lock_pst_amount;
    out["miner_lock_quv_amount"] = r.miner_lock_quv_amount;
    out["price_amount"] = r.price_amount;
    out["settlement_pledge_amount"] = r.settlement_pledge_amount;
    out["lock_pledge_amount"] = r.lock_pledge_amount;
    out["state"] = r.state;
    out["deliver_start_date"] = r.deliver_start_date;
    out["latest_settlement_date"] = r.latest_settlement_date;
    out["miner_lock_rsi_amount"] = r.miner_lock_rsi_amount;
    out["miner_rsi_amount"] = r.miner_rsi_amount;
    out["user_rsi_amount"] = r.user_rsi_amount;
    out["deposit_amount"] = r.deposit_amount;
    out["deposit_valid"] = r.deposit_valid;
    out["order_id"] = r.order_id;
    out["cancel_date"] = r.cancel_date;
    out["user_id"] = r.user_id;
    out["bill_id"] = r.bill_id;
    out["miner_id"] = r.miner_id;
    // Timestamps leave as RFC 3339 text; the other row fields are passed on as stored.
    out["order_created_at"] = r.order_created_at.to_rfc3339();
    out["file_count"] = r.file_count;
    out["file_total"] = r.file_total;
    out["miner_count"] = order.miner_count;
    // An absent value still writes its key, with null. For miner_info that keeps "not worked out"
    // (null) apart from "no endpoints" (an empty array).
    out["challengeInfo"] = order.challenge_info ? challenge_info_json(*order.challenge_info) : Json(nullptr);
    out["miner_info"] = order.miner_info ? Json(*order.miner_info) : Json(nullptr);
    out["last_challenge_time"] = order.last_challenge_time.to_rfc3339();
    out["delivery_dividend"] = order.delivery_dividend;
    out["zov_id"] = r.zov_id;
    return out;
}

}  // namespace jox::api::provider
