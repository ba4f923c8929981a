#pragma once
// Booking a bill's incentive records into `incomes`: each (bill, block time) once, however many callers
// book the same records at the same moment (the unique key of `incomes` decides).
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "profit/store.hpp"

namespace jox::profit {

struct IncentiveBookingCount {
    int booked = 0;   // new rows
    int present = 0;  // already booked before
    int skipped = 0;  // records without an amount
    int failed = 0;   // inserts that failed (logged)
};

// `records` as the chain client answers a bill's incentive records: objects with "bill_id", "amount" (a
// number, only for QUV amounts), "block_time" and "trx_id". Each record with an amount becomes an income
// of `bill_id`: the amount in QUV, type "BillIncentive", fetch type 1, the block time as text and as the
// instant it names (the zero time when it does not read). A failed insert is logged and the rest go on.
IncentiveBookingCount book_incentive_records(IncomesStore& store, int64_t bill_id,
                                             const std::vector<nlohmann::json>& records);

}  // namespace jox::profit
