// Queries of the history indexer: the pool's token actions, orders, bills and bill incentives.
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "chain/account_info.hpp"
#include "chain/fault_guard.hpp"
#include "chain/graphql_query.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

// Added to the current time, not subtracted: the cutoff for unmatched bills lies 168 days ahead.
constexpr auto kUnmatchedHorizon = std::chrono::days(168);

// Strips spaces only; tabs and line breaks stay part of the text.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The QUV figure of an incentive's asset text: set only for "<number> QUV" (split at every blank).
struct IncentiveAmount {
    bool blank = false;    // nothing left after trimming: the record is left out
    bool quv = false;      // exactly two pieces, the second "QUV"
    bool readable = true;  // the number reads as a finite float
    double value = 0;
};

// Sorts an asset text into cases that the two callers treat differently. " 12.5 QUV " is trimmed
// and gives quv with value 12.5; "3 ABC" leaves quv false; "x QUV" sets quv but not readable; a
// text of spaces only sets blank.
IncentiveAmount incentive_amount(std::string_view quantity) {
    IncentiveAmount out;
    auto text = trim_blanks(quantity);
    if (text.empty()) {
        out.blank = true;
        return out;
    }
    auto blank = text.find(' ');
    // Needs exactly one blank inside the text, so "5", "1 2 QUV" and even "5  QUV" with two spaces
    // do not count as QUV amounts.
    if (blank == std::string_view::npos || text.find(' ', blank + 1) != std::string_view::npos) return out;
    if (text.substr(blank + 1) != "QUV") return out;
    out.quv = true;
    auto number = text.substr(0, blank);
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), out.value);
    // The whole piece must be consumed, so "1.5x" is unreadable even though parsing 1.5 succeeded.
    // The finite test is needed because from_chars also accepts "inf" and "nan".
    out.readable = ec == std::errc() && ptr == number.data() + number.size() && std::isfinite(out.value);
    if (!out.readable) fmt::print("incentive amount \"{}\" is not a number\n", number);
    return out;
}

// The incentive records of one bill, in answer order.
std::vector<const indexer::ActionRawData*> records_of_bill(const std::vector<indexer::FindTokenRecord>& bills,
                                                           int64_t bill_id) {
    // Ids are compared as text, so bill 7 matches "7" but not "07".
    const auto wanted = std::to_string(bill_id);
    // The pointers refer into `bills`, so the caller must keep that vector alive and unchanged
    // while it uses them.
    std::vector<const indexer::ActionRawData*> records;
    for (const auto& bill : bills)
        for (const auto& record : bill.action)
            if (record.data.bill_id == wanted) records.push_back(&record);
    return records;
}

// Joins the messages after a fixed start: errors with messages "a" and "b" give "indexer answered
// errors: a: b". Entries without a text message are passed over, which can leave just the start.
std::string graphql_errors_text(const SortedJson& errors) {
    std::string out = "indexer answered errors";
    for (const auto& e : errors)
        if (e.is_object() && e.contains("message") && e["message"].is_string())
            out += ": " + e["message"].get<std::string>();
    return out;
}

}  // namespace

// Posts one GraphQL query and returns the value under data.<field>, still undecoded. The queries
// below all go through here, so transport failures, bad JSON and reported errors are handled once,
// and each caller only decodes its own shape.
Result<SortedJson> AccountInfo::query_indexer(std::string_view field, const std::string& query) const {
    auto answer = server.http_cli(server.gateway_cli.search_api, PostRequest{"application/graphql", query});
    if (!answer) return answer.error();
    auto json = SortedJson::parse(*answer, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return make_error("indexer answer is not a JSON object");
    // Errors are checked before the data because a GraphQL answer may carry both, and partial data
    // must not pass as a full result. A missing, null or empty error list counts as success.
    const auto errors = json.value("errors", SortedJson());
    if (errors.is_array() && !errors.empty()) return make_error(graphql_errors_text(errors));
    const auto data = json.value("data", SortedJson());
    if (!data.is_object()) return make_error("indexer answer without data");
    auto value = data.find(field);
    // A field that is missing gives null instead of an error, so callers must expect null.
    return value == data.end() ? SortedJson() : *value;
}

Result<int64_t> AccountInfo::get_asset_account_count() const {
    return guarded<int64_t>("GetAssetAccountCount", FaultLog::structured, !empty(), [&]() -> Result<int64_t> {
        auto value = query_indexer("count_tokens_action", graphql::count_tokens_action(key.account));
        if (!value) return value.error();
        // No value for the count means no actions, so it is answered as 0 instead of being given
        // to the decoder.
        if (value->is_null()) return int64_t{0};
        return indexer::decode_count(*value);
    });
}

// Fetches one page of the pool's token actions; `limit` and `skip` go into the query unchecked.
Result<std::vector<indexer::FindTokensAction>> AccountInfo::get_asset_account(int64_t limit, int64_t skip) const {
    using List = std::vector<indexer::FindTokensAction>;
    return guarded<List>("GetOrderAssetAccount", FaultLog::structured, !empty(), [&]() -> Result<List> {
        auto value = query_indexer("find_tokens_action", graphql::find_tokens_action(key.account, limit, skip));
        if (!value) return value.error();
        return indexer::decode_tokens_actions(*value);
    });
}

Result<std::vector<indexer::FindOrder>> AccountInfo::get_orders_info() const {
    using List = std::vector<indexer::FindOrder>;
    return guarded<List>("GetOrdersInfo", FaultLog::structured, !empty(), [&]() -> Result<List> {
        // Bought and sold orders both arrive under the "find_order" field; what differs is the
        // query text and the decoder, so the two must be changed in step.
        auto value = query_indexer("find_order", graphql::bought_orders(key.account));
        if (!value) return value.error();
        return indexer::decode_orders(*value);
    });
}

Result<std::vector<indexer::FindSellingOrder>> AccountInfo::get_selling_orders_info() const {
    using List = std::vector<indexer::FindSellingOrder>;
    return guarded<List>("GetSellingOrdersInfo", FaultLog::structured, !empty(), [&]() -> Result<List> {
        auto value = query_indexer("find_order", graphql::sold_orders(key.account));
        if (!value) return value.error();
        return indexer::decode_selling_orders(*value);
    });
}

Result<std::vector<indexer::FindBill>> AccountInfo::get_bill_ids() const {
    using List = std::vector<indexer::FindBill>;
    return guarded<List>("GetBillIDs", FaultLog::structured, !empty(), [&]() -> Result<List> {
        auto value = query_indexer("find_bill", graphql::active_bills(key.account));
        if (!value) return value.error();
        return indexer::decode_bills(*value);
    });
}

Result<std::vector<indexer::FindBill>> AccountInfo::get_un_bill_ids() const {
    using List = std::vector<indexer::FindBill>;
    return guarded<List>("GetUnBillIDs", FaultLog::structured, !empty(), [&]() -> Result<List> {
        // The cutoff is computed on each call from the object's clock and must convert to the
        // indexer's time text before the query is built.
        auto cutoff = indexer_time_text(now_() + kUnmatchedHorizon);
        if (!cutoff) return cutoff.error();
        auto value = query_indexer("find_bill", graphql::unmatched_bills(key.account, *cutoff));
        if (!value) return value.error();
        return indexer::decode_bills(*value);
    });
}

// The order ids of the pool's increase and redemption records: each record's `order_id` argument
// when it is a decimal number; records without one are skipped.
Result<std::vector<uint64_t>> AccountInfo::get_token_action() const {
    using List = std::vector<uint64_t>;
    // Faults are reported under "GetOrderIDs", not under the method's name, which matters when
    // searching the logs.
    return guarded<List>("GetOrderIDs", FaultLog::structured, !empty(), [&]() -> Result<List> {
        auto value = query_indexer("find_tokens_action", graphql::pool_token_actions(key.account));
        if (!value) return value.error();
        auto records = indexer::decode_tokens_actions(*value);
        if (!records) return records.error();
        List ids;
        for (const auto& record : *records) {
            const auto& text = record.action.raw_data.act.data.order_id;
            uint64_t id = 0;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
            // The full text must be digits that fit 64 bits: "42" is kept, while "", "42a" and
            // "-1" are skipped without an error. Duplicates and the records' order are preserved.
            if (!text.empty() && ec == std::errc() && ptr == text.data() + text.size()) ids.push_back(id);
        }
        return ids;
    });
}

// Sums the QUV incentives of one bill. Records of "1.5 QUV", "2 QUV" and "3 ABC" total 3.5, since
// other symbols, blank texts and unreadable numbers are left out.
Result<Decimal> AccountInfo::get_token_record_amount(int64_t bill_id) const {
    return guarded<Decimal>("GetTokenRecordAmount", FaultLog::startup_file, !empty(), [&]() -> Result<Decimal> {
        auto value = query_indexer("find_bill", graphql::bill_incentives(bill_id));
        if (!value) return value.error();
        auto bills = indexer::decode_token_records(*value);
        if (!bills) return bills.error();
        Decimal total;
        for (const auto* record : records_of_bill(*bills, bill_id)) {
            auto amount = incentive_amount(record->data.inc.quantity);
            if (amount.blank || !amount.quv || !amount.readable) continue;
            auto exact = Decimal::from_double(amount.value);
            // An amount that parsed but has no Decimal form ends the whole call, unlike an
            // unreadable one, which is only skipped; a partial total is not returned.
            if (!exact) return exact.error();
            total = total + *exact;
        }
        return total;
    });
}

// Lists the same records that the sum above draws on, one JSON entry each, in answer order.
Result<std::vector<SortedJson>> AccountInfo::get_token_record_amount_detail(int64_t bill_id) const {
    using List = std::vector<SortedJson>;
    static constexpr FaultReport fault{"GetTokenRecordAmountDetail", FaultLog::startup_file, ""};
    return guarded<List>(fault, !empty(), [&]() -> Result<List> {
        auto value = query_indexer("find_bill", graphql::bill_incentives(bill_id));
        if (!value) {
            fmt::print("incentiverec err is {}\n", value.message());
            return value.error();
        }
        auto bills = indexer::decode_token_records(*value);
        if (!bills) return bills.error();
        List entries;
        for (const auto* record : records_of_bill(*bills, bill_id)) {
            auto amount = incentive_amount(record->data.inc.quantity);
            // Wider than the sum's filter: a record in another symbol stays in the list, and only
            // blank texts and QUV texts with an unreadable number are dropped. The entries can
            // therefore outnumber the amounts that were summed.
            if (amount.blank || (amount.quv && !amount.readable)) continue;
            SortedJson entry{{"bill_id", record->data.bill_id}};
            if (amount.quv) entry["amount"] = amount.value;  // other symbols carry no amount
            entry["block_time"] = record->block_time;
            entry["trx_id"] = record->trx_id;
            entries.push_back(std::move(entry));
        }
        return entries;
    });
}

}  // namespace jox::chain
