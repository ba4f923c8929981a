#include "api/provider/bill_item.hpp"

namespace jox::api::provider {

web::Json challenge_info_json(const ChallengeCounters& counters) {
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

GetBillItem bill_item_from_row(const models::BillEntity& row) {
    GetBillItem item;
    item.asset = row.asset;
    item.price = row.price;
    item.symbol = row.symbol;
    item.precision = row.precision;
    item.expire_on = row.expire_on;
    item.expire_on_week = row.expire_on_week;
    item.deposit_ratio = row.deposit_ratio;
    item.owner = row.owner;
    item.transaction_id = row.transaction_id;
    item.bill_id = row.bill_id;
    item.bill_state = row.bill_state;
    item.state = row.state;
    item.current_price = row.current_price;
    item.unmatched_amount = row.unmatched_amount;
    item.matched_amount = row.matched_amount;
    item.benchmark_stake_rate = row.benchmark_stake_rate;
    item.order_created_at = row.order_created_at;
    item.un_bill_transaction_id = row.un_bill_transaction_id;
    item.order_count = row.order_count;
    item.bill_dividend = row.bill_dividend;
    item.file_count = row.file_count;
    item.file_total = row.file_total;
    return item;
}

web::Json to_json(const GetBillItem& item) {
    web::Json details = nullptr;
    if (item.order_detail) {
        details = web::Json::array();
        for (const auto& d : *item.order_detail)
            details.push_back(web::sorted_map({{"order_created_at", d.order_created_at.to_rfc3339()},
                                               {"order_id", d.order_id},
                                               {"used_id", d.used_id}}));
    }
    web::Json out = web::Json::object();
    out["asset"] = item.asset;
    out["price"] = item.price;
    out["symbol"] = item.symbol;
    out["precision"] = item.precision;
    out["expire_on"] = item.expire_on;
    out["expire_on_week"] = item.expire_on_week;
    out["deposit_ratio"] = item.deposit_ratio;
    out["owner"] = item.owner;
    out["transaction_id"] = item.transaction_id;
    out["bill_id"] = item.bill_id;
    out["bill_state"] = item.bill_state;
    out["state"] = item.state;
    out["current_price"] = item.current_price;
    out["unmatched_amount"] = item.unmatched_amount;
    out["matched_amount"] = item.matched_amount;
    out["benchmark_stake_rate"] = item.benchmark_stake_rate;
    out["order_created_at"] = item.order_created_at.to_rfc3339();
    out["un_bill_transaction_id"] = item.un_bill_transaction_id;
    out["order_count"] = item.order_count;
    out["bill_dividend"] = item.bill_dividend.to_string();
    out["delivery_dividend"] = item.delivery_dividend;
    out["dividend"] = item.dividend;
    out["file_count"] = item.file_count;
    out["file_total"] = item.file_total;
    out["miner_count"] = item.miner_count;
    out["challengeInfo"] = item.challenge_info ? challenge_info_json(*item.challenge_info) : web::Json(nullptr);
    out["last_challenge_time"] = item.last_challenge_time.to_rfc3339();
    out["order_detail"] = std::move(details);
    return out;
}

const std::vector<std::string_view>& bill_list_columns() {
    static const std::vector<std::string_view> columns = {
        "asset",          "price",        "symbol", "precision",        "expire_on",        "expire_on_week",
        "deposit_ratio",  "owner",        "transaction_id", "bill_id",  "bill_state",       "state",
        "current_price",  "unmatched_amount", "matched_amount", "benchmark_stake_rate", "order_created_at",
        "un_bill_transaction_id"};
    return columns;
}

}  // namespace jox::api::provider
