/*
 * Books JSON incentive records one at a time: each is converted to an `Income` by income_of, then
 * handed to the store, which tells a new row from one already present. A record that cannot be
 * converted never reaches the store. Each record raises exactly one of the four counters, so
 * together they add up to the number of records.
 */
#include "profit/incentive_booking.hpp"

#include <optional>
#include <string>

#include "frame/json.hpp"
#include "frame/log.hpp"

namespace jox::profit {
namespace {

std::string text_member(const SortedJson& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The block time "YYYY-MM-DDTHH:MM:SS" (a fraction and a "Z" allowed) as an instant; the zero time otherwise.
db::Timestamp block_instant(const std::string& text) {
    auto t = db::Timestamp::parse(text);
    return t ? *t : db::Timestamp();
}

// The record's income, or nothing when it carries no usable amount.
std::optional<Income> income_of(int64_t bill_id, const SortedJson& record, int64_t fetch_type) {
    auto amount = record.find("amount");
    // A quoted amount such as "1.5" is a string, not a number, so its record is refused here and
    // counted as skipped.
    if (amount == record.end() || !amount->is_number()) return std::nullopt;
    auto quantity = Decimal::from_double(amount->get<double>());
    if (!quantity) return std::nullopt;
    Income income;
    income.bill_id = bill_id;
    income.quantity = *quantity;
    income.quantity_type = "QUV";
    income.i_type = "BillIncentive";
    income.block_time = text_member(record, "block_time");
    income.origin_create_time = block_instant(income.block_time);
    income.fetch_type = fetch_type;
    income.trx_id = text_member(record, "trx_id");
    return income;
}

}  // namespace

IncentiveBookingCount book_incentive_records(IncomesStore& store, int64_t bill_id,
                                             const std::vector<SortedJson>& records, int64_t fetch_type) {
    IncentiveBookingCount count;
    for (const auto& record : records) {
        // An element that is not an object is treated like one without an amount.
        auto income = record.is_object() ? income_of(bill_id, record, fetch_type) : std::nullopt;
        if (!income) {
            ++count.skipped;
            continue;
        }
        auto inserted = store.create_income_if_absent(*income);
        if (!inserted) {
            ++count.failed;
            log::error("Income creation failed", {{"error", inserted.message()},
                                                  {"bill_id", std::to_string(bill_id)},
                                                  {"block_time", income->block_time}});
            continue;
        }
        // The outer result has held a value since the check above; the inner bool is true for a
        // row just written and false for one already there. Two records with different block
        // times, booked twice, give booked 2 and then present 2.
        ++(*inserted ? count.booked : count.present);
    }
    return count;
}

}  // namespace jox::profit
