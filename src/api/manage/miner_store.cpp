/*
 * Holds the statements over miners, their shares, orders and payouts. A miner is removed by flags,
 * not by deleting its row, so lookups, counts and duplicate checks start from a query for rows
 * with is_delete 0. Both registrations take the same lock around their duplicate check and insert,
 * and the peer one also runs in a transaction with its award. The statements used by the miner
 * list add to a counter as they run, and skip both counter and database when given no ids.
 */
#include "api/manage/miner_store.hpp"

#include "db/paginate.hpp"
#include "db/query.hpp"

namespace jox::api::manage {
namespace {

using models::FindSellingOrder;
using models::MinerEntity;
using models::MinerSpaceDistribute;
using profit::Payout;

constexpr char kRegisterAward[] = "register";

db::Values int_values(const std::vector<int64_t>& ids) {
    db::Values out;
    out.reserve(ids.size());
    for (int64_t id : ids) out.emplace_back(id);
    return out;
}

db::Values text_values(const std::vector<std::string>& texts) {
    db::Values out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.emplace_back(t);
    return out;
}

// Starting point for reads that must not see removed miners; callers add their own conditions to
// it.
db::Query<MinerEntity> live_miners(db::Executor& ex) {
    db::Query<MinerEntity> q(ex);
    q.where_eq("is_delete", int64_t{0});
    return q;
}

// Exact sums of payouts.quantity grouped by `key_column`, over the rows whose key is in `keys`.
Result<std::map<int64_t, Decimal>> payout_sums(db::Database& db, std::string_view key_column,
                                               const std::vector<int64_t>& keys) {
    std::map<int64_t, Decimal> sums;
    // No keys means no rows to add up, so the empty map is returned without a statement.
    if (keys.empty()) return sums;
    db::Query<Payout> q(db);
    q.where_in(key_column, int_values(keys));
    // The loop below relies on this column order: cell 0 is the key, cell 1 the quantity.
    auto rows = q.values(q.col(key_column) + ", " + q.col("quantity"));
    if (!rows) return rows.error();
    for (const db::Values& cells : *rows) {
        int64_t key = 0;
        if (!db::value_as_int(cells[0], key)) return make_error("payout key is not an integer");
        auto quantity = db::decimal_from_value(cells[1]);
        if (!quantity) return quantity.error();
        // A new key starts from a default Decimal. Adding decimals keeps 0.1 and 0.2 at exactly
        // 0.3, which doubles would not; a key without payouts gets no entry.
        sums[key] += *quantity;
    }
    return sums;
}

Status follow_peer(db::Executor& tx, int64_t award_id, int64_t miner_id) {
    // Both columns hold the miner's row id, as in a freshly booked award, so they have to move
    // together.
    auto moved =
        db::Query<Payout>(tx).where_eq("id", award_id).update_columns({{"user_id", miner_id}, {"ratio_id", miner_id}});
    if (!moved) return moved.error();
    return {};
}

// Takes whatever rows the query matches, live or not. The row itself stays, which lets
// add_peer_miner find awards of removed rows later.
Result<int64_t> mark_removed(db::Query<MinerEntity> q) {
    return q.update_columns({{"status", std::string("inactive")}, {"is_delete", int64_t{1}}});
}

}  // namespace

Result<bool> MinerStore::add_storage_miner(MinerEntity& miner) {
    // Held from the count through the insert; otherwise two equal registrations could both count 0
    // and both be stored.
    std::lock_guard guard(registration_lock_);
    auto same = live_miners(db_)
                    .where_eq("address", miner.address)
                    .where_eq("access_key", miner.access_key)
                    .where_eq("secret_key", miner.secret_key)
                    .where_eq("bucket", miner.bucket)
                    .count();
    if (!same) return same.error();
    // False reports a duplicate and leaves the table as it was.
    if (*same > 0) return false;
    if (auto st = db::create(db_, miner); !st) return st.error();
    return true;
}

// Stores a peer miner and makes sure its peer id holds one registration award. If peer row 7 was
// removed and the peer registers again as row 9, the award booked for 7 is moved to 9 and no
// second one is created. For a first registration the given award is completed with the new id and
// inserted.
Result<bool> MinerStore::add_peer_miner(MinerEntity& miner, Payout award) {
    std::lock_guard guard(registration_lock_);
    bool added = false;
    auto st = db_.transaction([&](db::Executor& tx) -> Status {
        auto same = live_miners(tx).where_eq("peer_id", miner.peer_id).where_eq("pellam_id", miner.pellam_id).count();
        if (!same) return same.error();
        // Ends the transaction as a success with nothing written; added is still false, which
        // tells the caller of the duplicate.
        if (*same > 0) return {};
        // An award already booked for any row of this peer id, removed rows included.
        db::Query<Payout> awarded(tx);
        awarded.where_eq("award_type", std::string(kRegisterAward))
            .where(awarded.col("user_id") + " IN (SELECT " + awarded.col("id") + " FROM " +
                       awarded.col(MinerEntity::table_name()) + " WHERE " + awarded.col("peer_id") + " = ?)",
                   {miner.peer_id});
        // Has to run before the insert, so that it sees only what earlier registrations left.
        auto before = awarded.select({"id"}).first();
        // Not found is the normal result for a first registration; other errors end the
        // transaction.
        if (!before && !before.error().is(ErrorKind::not_found)) return before.error();
        // The insert comes before the award because the award's columns need the id that the new
        // row receives.
        if (auto made = db::create(tx, miner); !made) return made;
        added = true;
        // The peer's one award moves to its new row, where its reward is read.
        if (before) return follow_peer(tx, before->id, miner.id);
        award.ratio_id = miner.id;
        award.user_id = miner.id;
        award.award_type = kRegisterAward;
        return db::create(tx, award);
    });
    // Checked before added is returned: added is already true if the award step fails, and that
    // must come back as an error.
    if (!st) return st.error();
    return added;
}

Result<int64_t> MinerStore::remove_by_id(int64_t id) {
    db::Query<MinerEntity> q(db_);
    q.where_eq("id", id);
    return mark_removed(std::move(q));
}

// Marks every row with this peer id, whatever its pellam_id.
Result<int64_t> MinerStore::remove_by_peer_id(const std::string& peer_id) {
    db::Query<MinerEntity> q(db_);
    q.where_eq("peer_id", peer_id);
    return mark_removed(std::move(q));
}

Result<std::vector<MinerEntity>> MinerStore::miner_page(std::string_view page_number, std::string_view page_size) {
    ++list_statements_;
    return live_miners(db_).order_by("id", true).scope(db::paginate(page_number, page_size)).find();
}

// Uses the same live filter as miner_page, so the total counts the rows being paged through.
Result<int64_t> MinerStore::count_miners() {
    ++list_statements_;
    return live_miners(db_).count();
}

// Sees live rows only, which matches the award having been moved to the peer's latest row.
Result<MinerEntity> MinerStore::find_by_peer_id(const std::string& peer_id) {
    return live_miners(db_).where_eq("peer_id", peer_id).first();
}

Result<std::vector<MinerSpaceDistribute>> MinerStore::locked_shares(const std::vector<int64_t>& miner_ids) {
    // An empty page needs no statement, and the counter is left alone.
    if (miner_ids.empty()) return std::vector<MinerSpaceDistribute>{};
    ++list_statements_;
    db::Query<MinerSpaceDistribute> q(db_);
    q.where_in("miner_id", int_values(miner_ids)).where_eq("lock", int64_t{1});
    // The id settles the order of shares created at the same time, so the list comes out the same
    // on each read.
    return q.order(q.col("created_at") + " DESC, " + q.col("id") + " DESC").find();
}

Result<std::vector<FindSellingOrder>> MinerStore::selling_orders(const std::vector<std::string>& order_ids) {
    if (order_ids.empty()) return std::vector<FindSellingOrder>{};
    ++list_statements_;
    // Only the four selected columns are read; other fields of these rows must not be relied on.
    // The rows come in id order, because the miner list keeps the first row it meets for an order.
    return db::Query<FindSellingOrder>(db_)
        .where_in("order_id", text_values(order_ids))
        .select({"id", "order_id", "state", "order_created_at"})
        .order_by("id")
        .find();
}

Result<std::map<int64_t, Decimal>> MinerStore::payout_sums_by_miner(const std::vector<int64_t>& miner_ids) {
    // Counts only when payout_sums will really run a statement, since it returns early on an empty
    // list.
    if (!miner_ids.empty()) ++list_statements_;
    return payout_sums(db_, "user_id", miner_ids);
}

Result<std::map<int64_t, Decimal>> MinerStore::payout_sums_by_order(const std::vector<int64_t>& order_ids) {
    if (!order_ids.empty()) ++list_statements_;
    return payout_sums(db_, "order_id", order_ids);
}

// Filters on user_id just as count_payouts and sum_payouts do, so the page, its total and its sum
// describe the same rows.
Result<std::vector<Payout>> MinerStore::payout_page(int64_t miner_id, std::string_view page_number,
                                                    std::string_view page_size) {
    return db::Query<Payout>(db_)
        .where_eq("user_id", miner_id)
        .order_by("id")
        .scope(db::paginate(page_number, page_size))
        .find();
}

Result<int64_t> MinerStore::count_payouts(int64_t miner_id) {
    return db::Query<Payout>(db_).where_eq("user_id", miner_id).count();
}

Result<Decimal> MinerStore::sum_payouts(int64_t miner_id) {
    return db::Query<Payout>(db_).where_eq("user_id", miner_id).sum_decimal("quantity");
}

// Reads at most one row. An order without rows gives an empty text rather than an error, which
// get_order_storage_info takes as the sign to ask the daemon.
Result<std::string> MinerStore::last_zov_id(const std::string& order_id) {
    auto rows = db::Query<FindSellingOrder>(db_)
                    .where_eq("order_id", order_id)
                    .select({"zov_id"})
                    .order_by("id", true)
                    .limit(1)
                    .find();
    if (!rows) return rows.error();
    return rows->empty() ? std::string() : rows->front().zov_id;
}

}  // namespace jox::api::manage
