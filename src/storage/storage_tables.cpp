/*
 * Builds each statement through db::Query or db::create on the executor the caller passes, and
 * returns a Result or Status whose error text begins with the step that failed. Reads of a single
 * row order by id and take one row, so duplicates resolve the same way each time, and they keep an
 * absent row (empty optional) apart from a failed read. Locked shares are written as text and
 * summed back as integers per miner. A merkle row is inserted, found again by its state, and then
 * moved to another state once its push is settled.
 */
#include "storage/storage_tables.hpp"

#include <fmt/format.h>

#include "db/query.hpp"

namespace jox::storage {

namespace {

// miner_space_dis.lock of a share in force.
constexpr int64_t kLocked = 1;

// The miner_config columns the allocation and its answer use.
const std::vector<std::string_view> kMinerColumns = {
    "id",         "ipaddress", "space",     "token",    "status", "access_key", "secret_key",     "weight",
    "miner_type", "bucket",    "port",      "address",  "is_pin", "pin_size",   "expire_on_week", "stake_asset",
    "peer_id",    "rpc",       "token_key", "pellam_id"};

// Prefixes the failing step to a database error.
template <class T>
Result<T> named(const char* step, Result<T> result) {
    // Only the text of the first error is carried over, so a "timeout" in the bill read becomes
    // "read bill: timeout".
    if (!result) return make_error(std::string(step) + ": " + result.message());
    return result;
}

// The per-miner sum of the `space` texts as a 64-bit integer, each text counting as the number it starts
// with. Shares are always written as whole numbers; this only fixes how a hand-edited text counts, without
// a per-row pattern match on the hot path.
std::string locked_sum_expr(const db::Dialect& dialect, const std::string& space) {
    // The conversion sits inside the sum, so one odd text cannot spoil the others: "10", "7x" and
    // "abc" add up to 17.
    return dialect.integer_sum(dialect.leading_integer(space));
}

// Both miner reads start here, so their rows carry the same columns. A column can be filtered on
// without being listed, as is_delete is, but it is then not read into the entity.
db::Query<models::MinerEntity> miner_query(db::Executor& ex) {
    db::Query<models::MinerEntity> query(ex);
    query.select(kMinerColumns);
    return query;
}

}  // namespace

// An order without locked shares gives an empty list, not an error. Columns outside the select,
// such as order_id, are not read into the rows.
Result<std::vector<models::MinerSpaceDistribute>> read_locked_shares(db::Executor& ex, const std::string& order_key) {
    return named("read locked shares", db::Query<models::MinerSpaceDistribute>(ex)
                                           .select({"id", "miner_id", "bill_id", "space"})
                                           .where_eq("order_id", order_key)
                                           .where_eq("lock", kLocked)
                                           .order_by("id")
                                           .find());
}

Result<std::optional<models::FindSellingOrder>> read_selling_order(db::Executor& ex, const std::string& order_key) {
    // Every order account request reads this: its text is built once per engine.
    static db::ShapeMemo shape;
    // The memo is shared by all calls, so the statement must keep the same form each time and only
    // the bound order key may vary; a condition added for some calls alone would not fit the
    // remembered text.
    auto rows = named("read selling order", db::Query<models::FindSellingOrder>(ex)
                                                .shape(shape)
                                                .select({"bill_id", "user_id", "miner_lock_pst_amount"})
                                                .where_eq("order_id", order_key)
                                                .order_by("id")
                                                .limit(1)
                                                .find());
    if (!rows) return rows.error();
    // No row is a success with an empty optional: buyer_of logs an error but passes over a missing
    // row silently.
    if (rows->empty()) return std::optional<models::FindSellingOrder>();
    return std::optional<models::FindSellingOrder>(std::move(rows->front()));
}

// When several bills share the id, the lowest row id wins. A bill with an empty memo still gives a
// filled optional, which sets it apart from no bill.
Result<std::optional<std::string>> read_bill_memo(db::Executor& ex, const std::string& bill_id) {
    auto rows = named(
        "read bill",
        db::Query<models::BillEntity>(ex).select({"memo"}).where_eq("bill_id", bill_id).order_by("id").limit(1).find());
    if (!rows) return rows.error();
    if (rows->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(rows->front().memo));
}

Result<std::vector<models::MinerEntity>> read_active_miners(db::Executor& ex) {
    return named("read active miners",
                 miner_query(ex).where_eq("status", "active").where_eq("is_delete", int64_t{0}).order_by("id").find());
}

// Only miners with at least one locked share appear in the map, so a caller must take a missing
// miner as having nothing locked.
Result<std::map<int64_t, int64_t>> read_locked_totals(db::Executor& ex) {
    db::Query<models::MinerSpaceDistribute> query(ex);
    const std::string sum = locked_sum_expr(ex.dialect(), query.col("space"));
    query.where_eq("lock", kLocked).group(query.col("miner_id"));
    auto rows = named("read locked totals", query.values(query.col("miner_id") + ", " + sum + " AS total"));
    if (!rows) return rows.error();
    std::map<int64_t, int64_t> out;
    for (const db::Values& cells : *rows) {
        // Declared anew for each row, so that a NULL sum leaves 0 and not the previous miner's
        // total.
        int64_t miner = 0, total = 0;
        // A row that cannot be read fails the whole call, since skipping it would make that
        // miner's locked space look free.
        if (cells.size() < 2 || !db::value_as_int(cells[0], miner))
            return make_error("read locked totals: no miner id");
        // A miner whose shares all count as nothing may sum to NULL on some engines: 0.
        if (!db::is_null(cells[1]) && !db::value_as_int(cells[1], total))
            return make_error("read locked totals: the sum is not a number");
        // Grouping by miner_id yields one row per miner, so this assignment does not overwrite an
        // earlier total.
        out[miner] = total;
    }
    return out;
}

Result<std::map<int64_t, models::MinerEntity>> read_order_miners(db::Executor& ex, const std::string& order_key) {
    const db::Dialect& d = ex.dialect();
    auto query = miner_query(ex);
    // The inner table is named in raw text, so its soft-delete test is spelled out here. IN keeps
    // a miner with several shares to one row: shares of miners 4, 4 and 9 give miners 4 and 9. The
    // two placeholders take the values in the order listed.
    query.where(fmt::format("{} IN (SELECT {} FROM {} WHERE {} = ? AND {} = ? AND {} IS NULL)", query.col("id"),
                            d.quote("miner_id"), d.quote("miner_space_dis"), d.quote("order_id"), d.quote("lock"),
                            d.quote("deleted_at")),
                {order_key, kLocked});
    auto rows = named("read order miners", query.find());
    if (!rows) return rows.error();
    std::map<int64_t, models::MinerEntity> out;
    for (auto& m : *rows) {
        // Copied before the row is moved, so the key does not depend on a moved-from entity.
        const int64_t id = m.id;
        out.emplace(id, std::move(m));
    }
    return out;
}

Status insert_locked_share(db::Executor& ex, int64_t miner_id, const std::string& order_key, const std::string& bill_id,
                           int64_t space) {
    models::MinerSpaceDistribute share;
    share.miner_id = miner_id;
    share.order_id = order_key;
    share.bill_id = bill_id;
    // Plain decimal text is what read_locked_totals can count in full.
    share.space = std::to_string(space);
    // Matches the kLocked value that the share reads filter on; without it the share would not
    // count as locked space.
    share.lock = true;
    if (auto st = db::create(ex, share); !st) return make_error("write locked share: " + st.message());
    return {};
}

// Works on its own copy of the row, so after a failed insert the caller's row is unchanged and
// get_order_merkle_fun can still answer with it.
Result<models::MerkleEntity> insert_merkle_row(db::Executor& ex, models::MerkleEntity row) {
    // One clock reading serves both fields, so a new row has equal times. The creation time is
    // later handed to the chain when a pending push is settled.
    row.created_at = row.updated_at = db::Timestamp::now();
    if (auto st = db::create(ex, row); !st) return make_error("store merkle row: " + st.message());
    return row;
}

// No columns are selected by name, as settling needs the transaction id and creation time and may
// answer the whole row. The descending id order makes the newest of several matches win.
Result<std::optional<models::MerkleEntity>> read_merkle_row(db::Executor& ex, int64_t order_id,
                                                            const std::string& merkle_root, std::string_view state) {
    auto rows = db::Query<models::MerkleEntity>(ex)
                    .where_eq("order_id", order_id)
                    .where_eq("merkle_root", merkle_root)
                    .where_eq("state", std::string(state))
                    .order_by("id", true)
                    .limit(1)
                    .find();
    if (!rows) return make_error("read merkle row: " + rows.message());
    if (rows->empty()) return std::optional<models::MerkleEntity>();
    return std::optional<models::MerkleEntity>(std::move(rows->front()));
}

// Moving a row off the unknown state ends its settling, because read_merkle_row then no longer
// finds it as pending. Success means the statement ran, not that a row had this id.
Status set_merkle_state(db::Executor& ex, int64_t row_id, std::string_view state, std::string_view fault) {
    auto updated = db::Query<models::MerkleEntity>(ex)
                       .where_eq("id", row_id)
                       .update_columns({{"state", std::string(state)}, {"fault", std::string(fault)}});
    if (!updated) return make_error("update merkle row: " + updated.message());
    return {};
}

}  // namespace jox::storage
