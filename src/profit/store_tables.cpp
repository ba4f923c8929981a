#include "profit/store_tables.hpp"

namespace jox::profit {

template <class Row>
using C = db::Column<Row>;

const db::Table<Income>& Income::table() {
    using R = Income;
    static const auto t = [] {
        auto t = db::based_table<R>(TableName(), {
            C<R>("bill_id", "billId", &R::BillId),
            C<R>("order_id", "orderId", &R::OrderId),
            C<R>("quantity", "quantity", &R::Quantity),
            C<R>("quantity_type", "quantityType", &R::QuantityType),
            C<R>("i_type", "itype", &R::IType),
            C<R>("origin_create_time", "originCreateTime", &R::OriginCreateTime),
            C<R>("fetch_type", "fetchType", &R::FetchType),
            C<R>("trx_id", "trxId", &R::TrxId),
            C<R>("asset_record_id", "assetRecordId", &R::AssetRecordId).keyed_text(),
            C<R>("owner", "owner", &R::Owner),
            C<R>("block_time", "block_time", &R::BlockTime).keyed_text(),
        });
        t.unique_keys = {{"order_id", "asset_record_id", "bill_id", "block_time"}};
        t.indexes = {{"bill_id"}};
        return t;
    }();
    return t;
}

const db::Table<OrderContributionRatio>& OrderContributionRatio::table() {
    using R = OrderContributionRatio;
    static const auto t = [] {
        auto t = db::based_table<R>(TableName(), {
            C<R>("order_id", "orderId", &R::OrderId),
            C<R>("bill_id", "billId", &R::BillId),
            C<R>("user_id", "userId", &R::UserId),
            C<R>("ratio", "ratio", &R::Ratio),
        });
        t.unique_keys = {{"order_id", "user_id"}};
        return t;
    }();
    return t;
}

const db::Table<Payout>& Payout::table() {
    using R = Payout;
    static const auto t = [] {
        auto t = db::based_table<R>(TableName(), {
            C<R>("ratio_id", "ratioId", &R::RatioId),
            C<R>("ratio", "ratio", &R::Ratio),
            C<R>("order_id", "orderId", &R::OrderId),
            C<R>("bill_id", "billId", &R::BillId),
            C<R>("user_id", "userId", &R::UserId),
            C<R>("quantity", "quantity", &R::Quantity),
            C<R>("quantity_type", "quantityType", &R::QuantityType),
            C<R>("award_type", "award_type", &R::AwardType).keyed_text(),
        });
        t.unique_keys = {{"bill_id", "order_id", "user_id", "award_type"}};
        t.indexes = {{"user_id"}, {"created_at"}};
        return t;
    }();
    return t;
}

}  // namespace jox::profit
