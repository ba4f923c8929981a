#pragma once
// Booking a bill's incentive records into `incomes`: each (bill, block time) once, however many callers
// book the same records at the same moment (the unique key of `incomes` decides).
#include <cstdint>
#include <vector>

#include "frame/json.hpp"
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
// of `bill_id`: the amount in QUV, type "BillIncentive", the given fetch type, the block time as text and as the
// instant it names (the zero time when it does not read). A failed insert is logged and the rest go on.
// `fetch_type` tells how the row came: kFetchByRequest from the withdrawal request, kFetchByPipeline
// from the background loop.
inline constexpr int64_t kFetchByPipeline = 0;
inline constexpr int64_t kFetchByRequest = 1;
IncentiveBookingCount book_incentive_records(IncomesStore& store, int64_t bill_id,
                                             const std::vector<SortedJson>& records,
                                             int64_t fetch_type = kFetchByRequest);

}  // namespace jox::profit
