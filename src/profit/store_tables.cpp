/*
 * Maps the three profit row types to their tables by tying each column's names to the struct
 * member that holds its value, then adding unique keys and further indexes. Each `table()` builds
 * its description in a lambda on the first call and keeps it in a function-local static. Later
 * calls return a reference to that same object, and concurrent first calls build it just once. The
 * payout store also walks these columns to recognise a filter with nothing set.
 */
#include "profit/store_tables.hpp"

namespace jox::profit {

template <class Row>
using C = db::Column<Row>;

// The quantity and type texts of incomes and the quantity of payouts are keyed: the dashboard's sums read
// covering indexes of them (create_income_indexes, create_payout_indexes).
const db::Table<Income>& Income::table() {
    using R = Income;
    static const auto t = [] {
        auto t = db::based_table<R>(table_name(),
                                    {
                                        C<R>("bill_id", "billId", &R::bill_id),
                                        C<R>("order_id", "orderId", &R::order_id),
                                        C<R>("quantity", "quantity", &R::quantity).keyed_text(),
                                        C<R>("quantity_type", "quantityType", &R::quantity_type),
                                        C<R>("i_type", "itype", &R::i_type).keyed_text(),
                                        C<R>("origin_create_time", "originCreateTime", &R::origin_create_time),
                                        C<R>("fetch_type", "fetchType", &R::fetch_type),
                                        C<R>("trx_id", "trxId", &R::trx_id),
                                        C<R>("asset_record_id", "assetRecordId", &R::asset_record_id).keyed_text(),
                                        C<R>("owner", "owner", &R::owner),
                                        C<R>("block_time", "block_time", &R::block_time).keyed_text(),
                                    });
        // Four columns are needed because rows come from two kinds of source: asset records of one
        // order are told apart by asset_record_id, incentives of one bill by block_time. Both are
        // text, hence their `keyed_text`.
        t.unique_keys = {{"order_id", "asset_record_id", "bill_id", "block_time"}};
        // The unique key starts with order_id, so it does not help a search by bill_id alone.
        t.indexes = {{"bill_id"}};
        return t;
    }();
    return t;
}

const db::Table<OrderContributionRatio>& OrderContributionRatio::table() {
    using R = OrderContributionRatio;
    static const auto t = [] {
        auto t = db::based_table<R>(table_name(), {
                                                      C<R>("order_id", "orderId", &R::order_id),
                                                      C<R>("bill_id", "billId", &R::bill_id),
                                                      C<R>("user_id", "userId", &R::user_id),
                                                      C<R>("ratio", "ratio", &R::ratio),
                                                  });
        // Allows one share per miner and order; with order_id first, the key also serves a search
        // for all shares of one order.
        t.unique_keys = {{"order_id", "user_id"}};
        return t;
    }();
    return t;
}

const db::Table<Payout>& Payout::table() {
    using R = Payout;
    static const auto t = [] {
        auto t = db::based_table<R>(table_name(), {
                                                      C<R>("ratio_id", "ratioId", &R::ratio_id),
                                                      C<R>("ratio", "ratio", &R::ratio),
                                                      C<R>("order_id", "orderId", &R::order_id),
                                                      C<R>("bill_id", "billId", &R::bill_id),
                                                      C<R>("user_id", "userId", &R::user_id),
                                                      C<R>("quantity", "quantity", &R::quantity).keyed_text(),
                                                      C<R>("quantity_type", "quantityType", &R::quantity_type),
                                                      C<R>("award_type", "award_type", &R::award_type).keyed_text(),
                                                  });
        // With award_type in the key, a miner can have payouts of two types for the same bill and
        // order, but not two of one type.
        t.unique_keys = {{"bill_id", "order_id", "user_id", "award_type"}};
        // The unique key starts with bill_id, so searches by the other columns need indexes of
        // their own; created_at also serves the time range and newest-first order of
        // `list_payout`.
        t.indexes = {{"user_id"}, {"created_at"}, {"order_id"}};
        return t;
    }();
    return t;
}

}  // namespace jox::profit
