/*
 * Builds the JSON answer of a bill from its stored row and the figures worked out for it. An
 * optional figure that was not worked out becomes null, so a client can tell it from a zero or an
 * empty list. The column list at the end names what a query must read for the plain row fields.
 */
#include "api/provider/bill_item.hpp"

#include "frame/json.hpp"

namespace jox::api::provider {

Json challenge_info_json(const ChallengeCounters& counters) {
    return web::sorted_map({
        {"chain_challenge_count", 0},
        {"chain_challenge_failed_count", 0},
        {"chain_challenge_success_count", 0},
        {"pool_challenge_count", 0},
        {"pool_challenge_failed_count", 0},
        {"pool_challenge_success_count", 0},
        {"user_challenge_count", counters.user_challenge_count},
        {"user_challenge_failed_count", counters.user_challenge_failed_count},
        {"user_challenge_success_count", counters.user_challenge_success_count},
    });
}

Json to_json(const GetBillItem& item) {
    // Stays null when order_detail is unset; a list that is set but empty would answer an empty
    // array instead.
    Json details = nullptr;
    if (item.order_detail) {
        details = Json::array();
        for (const auto& d : *item.order_detail)
            details.push_back(web::sorted_map({{"order_created_at", d.order_created_at.to_rfc3339()},
                                               {"order_id", d.order_id},
                                               {"used_id", d.used_id}}));
    }
    const models::BillEntity& r = item.row;
    // Keys are added in the order the header promises, so a new field belongs at its documented
    // place.
    Json out = Json::object();
    out["asset"] = r.asset;
    out["price"] = r.price;
    out["symbol"] = r.symbol;
    out["precision"] = r.precision;
    out["expire_on"] = r.expire_on;
    out["expire_on_week"] = r.expire_on_week;
    out["deposit_ratio"] = r.deposit_ratio;
    out["owner"] = r.owner;
    out["transaction_id"] = r.transaction_id;
    out["bill_id"] = r.bill_id;
    out["bill_state"] = r.bill_state;
    out["state"] = r.state;
    out["current_price"] = r.current_price;
    out["unmatched_amount"] = r.unmatched_amount;
    out["matched_amount"] = r.matched_amount;
    out["benchmark_stake_rate"] = r.benchmark_stake_rate;
    out["order_created_at"] = r.order_created_at.to_rfc3339();
    out["un_bill_transaction_id"] = r.un_bill_transaction_id;
    out["order_count"] = r.order_count;
    // The stored dividend goes out as decimal text, while the two dividends after it are doubles
    // and go out as numbers.
    out["bill_dividend"] = r.bill_dividend.to_string();
    out["delivery_dividend"] = item.delivery_dividend;
    out["dividend"] = item.dividend;
    out["file_count"] = r.file_count;
    out["file_total"] = r.file_total;
    out["miner_count"] = item.miner_count;
    // The explicit Json(nullptr) gives both branches of the conditional the same type.
    out["challengeInfo"] = item.challenge_info ? challenge_info_json(*item.challenge_info) : Json(nullptr);
    out["last_challenge_time"] = item.last_challenge_time.to_rfc3339();
    out["order_detail"] = std::move(details);
    return out;
}

// Built on the first call and kept until the program ends, so the reference stays valid, and the
// views point at string literals. to_json also writes order_count, bill_dividend, file_count and
// file_total, which are not listed here; a query that needs their stored values must add them, as
// the bill search does.
const std::vector<std::string_view>& bill_list_columns() {
    static const std::vector<std::string_view> columns = {"asset",
                                                          "price",
                                                          "symbol",
                                                          "precision",
                                                          "expire_on",
                                                          "expire_on_week",
                                                          "deposit_ratio",
                                                          "owner",
                                                          "transaction_id",
                                                          "bill_id",
                                                          "bill_state",
                                                          "state",
                                                          "current_price",
                                                          "unmatched_amount",
                                                          "matched_amount",
                                                          "benchmark_stake_rate",
                                                          "order_created_at",
                                                          "un_bill_transaction_id"};
    return columns;
}

}  // namespace jox::api::provider
