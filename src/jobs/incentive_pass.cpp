/*
 * Walks the bills in the database, asks the record source for the incentive records of each and
 * hands them to the booking step, adding up its counts. The bill list is read in full before the
 * first request, so a bill added meanwhile waits for the next pass. One bill's failure does not
 * end the pass; a failed read of the bill list does.
 */
#include "jobs/incentive_pass.hpp"

#include <string>

#include "chain/account_info.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "frame/print_line.hpp"
#include "frame/utils.hpp"
#include "models/chain_tables.hpp"
#include "profit/incentive_booking.hpp"
#include "profit/store.hpp"

namespace jox::jobs {
namespace {

// A minus sign is accepted, a plus sign is not; text that does not parse gives 0, and the pass
// still asks for the records of bill 0.
int64_t bill_id_or_zero(const std::string& text) {
    auto value = frame::parse_decimal_int(text, frame::SignRule::minus_only);
    return value ? *value : 0;
}

std::string records_text(const std::vector<SortedJson>& records) { return SortedJson(records).dump(); }

}  // namespace

IncentiveRecordSource chain_incentive_records(service::ChainAccountSource account) {
    return
        [account = std::move(account)](int64_t bill_id) { return account()->get_token_record_amount_detail(bill_id); };
}

IncentivePassCount update_incentive_record(db::Database& db, const IncentiveRecordSource& records) {
    IncentivePassCount count;
    // Just bill_id is selected, so the other fields of these rows must not be relied on.
    auto bills = db::Query<models::BillEntity>(db).select({"bill_id"}).find();
    if (!bills) {
        // Tells a failed read apart from an empty table, which also returns with zero bills.
        count.read_failed = true;
        return count;
    }
    auto store = profit::new_incomes_store(db);
    for (const auto& bill : *bills) {
        ++count.bills;
        const int64_t bill_id = bill_id_or_zero(bill.bill_id);
        auto list = records(bill_id);
        // Nothing is booked for this bill. It is counted in both bills and bills_failed, so bills
        // minus bills_failed is the number whose lists were read.
        if (!list) {
            ++count.bills_failed;
            continue;
        }
        log::print_line("BillAmountDataList is " + records_text(*list));
        const auto booked = profit::book_incentive_records(*store, bill_id, *list, profit::kFetchByPipeline);
        // These four count records, not bills: a bill with three new records adds 3 to booked but
        // 1 to bills.
        count.booked += booked.booked;
        count.present += booked.present;
        count.skipped += booked.skipped;
        count.failed += booked.failed;
    }
    return count;
}

}  // namespace jox::jobs
