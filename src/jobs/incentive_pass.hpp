#pragma once
// The incentive pass: every bill's incentive records, as the history indexer lists them, are booked into
// incomes, each (block time, bill) once.
#include <cstdint>
#include <functional>
#include <vector>

#include "db/database.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"
#include "service/services.hpp"

namespace jox::jobs {

// A bill's incentive records: objects with "bill_id", "block_time", "trx_id" and, for amounts in QUV only,
// a numeric "amount".
using IncentiveRecordSource = std::function<Result<std::vector<SortedJson>>(int64_t bill_id)>;

// The records as the current chain account (read from `account` at each call) reads them.
IncentiveRecordSource chain_incentive_records(service::ChainAccountSource account);

struct IncentivePassCount {
    int bills = 0;
    int bills_failed = 0;  // bills whose records could not be read (picked up on a later pass)
    int booked = 0;
    int present = 0;
    int skipped = 0;  // records without an amount
    int failed = 0;   // inserts that failed (logged)
    bool read_failed = false;
};

// One pass over quv_bill; a bill id that is not a decimal number counts as bill 0.
IncentivePassCount update_incentive_record(db::Database& db, const IncentiveRecordSource& records);

}  // namespace jox::jobs
