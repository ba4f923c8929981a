// The figures of a page of bills or orders.
#include <set>
#include <utility>

#include <fmt/format.h>

#include "api/provider/provider_store.hpp"
#include "db/query.hpp"
#include "profit/store_tables.hpp"
#include "web/path_id.hpp"

namespace jox::api::provider {
namespace {

// miner_space_dis.lock of a share in force.
constexpr int64_t kLocked = 1;

// The set drops repeats and sorts, so the IN list depends on which ids are asked for and not on
// their order: "b", "a", "b" becomes "a", "b".
db::Values texts(const std::vector<std::string>& ids) {
    std::set<std::string> unique(ids.begin(), ids.end());
    return db::Values(unique.begin(), unique.end());
}

// The same for integer ids: 3, 1, 3 becomes 1, 3.
db::Values integers(const std::vector<int64_t>& ids) {
    std::set<int64_t> unique(ids.begin(), ids.end());
    return db::Values(unique.begin(), unique.end());
}

// NULL reads as 0, but a cell that holds something other than an integer is an error, so that a
// bad value cannot pass for a count of 0.
Result<int64_t> integer_cell(const db::Value& cell) {
    int64_t n = 0;
    if (db::is_null(cell)) return int64_t{0};
    if (!db::value_as_int(cell, n)) return make_error("a figure is not a number: " + db::value_as_text(cell));
    return n;
}

// NULL gives a default Timestamp; a text that does not parse comes back as the error of parse.
Result<db::Timestamp> time_cell(const db::Value& cell) {
    if (db::is_null(cell)) return db::Timestamp();
    return db::Timestamp::parse(db::value_as_text(cell));
}

// The select list of the answer figures after the grouping column.
template <class Row>
std::string answer_figure_list(db::Query<Row>& q) {
    const std::string state = q.col("state");
    // The dialect renders the MAX as a timestamp expression, whose text time_cell parses later.
    const std::string newest = q.parts().dialect().select_expression("MAX(" + q.col("created_at") + ")",
                                                                     db::Kind::timestamp, false);
    // The order of these five expressions is a contract with answer_figures_of, which reads them
    // by position. The last CASE has no ELSE, so rows that did not fail yield NULL, which COUNT
    // DISTINCT skips, as it does a failed row without a reply hash. One success and three failures
    // with hashes a, a, b give 4, 1, 3, 2 and then the newest time.
    return fmt::format(
        "COUNT(*), SUM(CASE WHEN {0} = 'success' THEN 1 ELSE 0 END), SUM(CASE WHEN {0} = 'failed' THEN 1 ELSE 0 END), "
        "COUNT(DISTINCT CASE WHEN {0} = 'failed' THEN {1} END), {2}",
        state, q.col("reply_hash"), newest);
}

// `count` (program text) per bill id over the rows the query selects.
template <class Row>
Result<std::map<std::string, int64_t>> counts_by_bill(db::Query<Row>& q, const std::string& count) {
    // Grouping makes one row per bill id that has matching rows. A bill without any forms no group
    // and is absent from the map, so callers must read absence as 0.
    q.group(q.col("bill_id"));
    auto rows = q.values(q.col("bill_id") + ", " + count);
    if (!rows) return rows.error();
    std::map<std::string, int64_t> out;
    for (const auto& cells : *rows) {
        auto n = integer_cell(cells.at(1));
        if (!n) return n.error();
        out[db::value_as_text(cells.at(0))] = *n;
    }
    return out;
}

// Cell 0 is the grouping key, which the caller reads itself as text or as an integer; cells 1 to 5
// follow answer_figure_list.
Result<AnswerFigures> answer_figures_of(const db::Values& cells) {
    if (cells.size() < 6) return make_error("answer figures: short row");
    AnswerFigures f;
    auto all = integer_cell(cells[1]);
    auto success = integer_cell(cells[2]);
    auto failed = integer_cell(cells[3]);
    auto replies = integer_cell(cells[4]);
    auto newest = time_cell(cells[5]);
    // The figures are copied only after all five cells have been read well, so a failure never
    // yields a half-filled result. With several bad cells the leftmost one is reported.
    if (!all) return all.error();
    if (!success) return success.error();
    if (!failed) return failed.error();
    if (!replies) return replies.error();
    if (!newest) return newest.error();
    f.all = *all;
    f.success = *success;
    f.failed = *failed;
    f.failed_replies = *replies;
    f.newest = *newest;
    return f;
}

}  // namespace

Result<std::map<std::string, int64_t>> ProviderStore::order_counts_by_bill(const std::vector<std::string>& bill_ids) {
    // With no ids there is nothing to ask, and the early return keeps an empty IN list out of the
    // statement.
    if (bill_ids.empty()) return std::map<std::string, int64_t>();
    db::Query<models::FindSellingOrder> q(db_);
    q.where_in("bill_id", texts(bill_ids));
    return counts_by_bill(q, "COUNT(*)");
}

Result<std::map<std::string, int64_t>> ProviderStore::miner_counts_by_bill(const std::vector<std::string>& bill_ids) {
    if (bill_ids.empty()) return std::map<std::string, int64_t>();
    db::Query<models::MinerSpaceDistribute> q(db_);
    // Both conditions are needed: shares whose lock has another value stay in the table but do not
    // count. A miner with two locked shares in a bill counts once, so miners 5, 5 and 8 give 2.
    q.where_in("bill_id", texts(bill_ids)).where_eq("lock", kLocked);
    return counts_by_bill(q, "COUNT(DISTINCT " + q.col("miner_id") + ")");
}

Result<std::map<std::string, Decimal>> ProviderStore::delivery_dividends_by_bill(
    const std::vector<std::string>& bill_ids) {
    std::map<std::string, Decimal> out;
    // "7" and "07" name the same income bill; a text that several rows share counts once.
    std::map<int64_t, std::set<std::string>> texts_of;
    // Groups the given texts by the number they stand for and skips those that are not decimal
    // ids. From "7", "07" and "x" comes the single entry 7 with the texts "07" and "7".
    for (const auto& id : bill_ids)
        if (auto n = web::decimal_id(id)) texts_of[*n].insert(id);
    // Covers an empty input as well as one in which no text is a decimal id.
    if (texts_of.empty()) return out;
    db::Values numbers;
    for (const auto& [n, _] : texts_of) numbers.emplace_back(n);
    // The bills' incomes of every type are read by bill id and the two types kept here: a test of the type
    // in the statement drew SQLite to the index by type, which holds every income of the two types.
    db::Query<profit::Income> q(db_);
    q.where_in("bill_id", std::move(numbers));
    // Single rows are read instead of a SUM, since adding them as Decimal keeps the result exact,
    // where SQLite may sum in floating point.
    auto rows = q.values(q.col("bill_id") + ", " + q.col("quantity") + ", " + q.col("i_type"));
    if (!rows) return rows.error();
    for (const auto& cells : *rows) {
        const std::string type = db::value_as_text(cells.at(2));
        // Must stay ahead of the parsing below, so that an income of another type can neither add
        // to the sum nor fail the call through its quantity.
        if (type != "OrderIncome" && type != "OrderDividend") continue;
        auto bill = integer_cell(cells.at(0));
        if (!bill) return bill.error();
        auto quantity = db::decimal_from_value(cells.at(1));
        if (!quantity) return make_error("income quantity: " + quantity.message());
        // The statement selects only keys of texts_of, so the lookup finds an existing entry. Each
        // spelling gets the full quantity: incomes of 1.5 and 2 for bill 7 leave 3.5 under both
        // "7" and "07". A bill without such incomes gets no entry.
        for (const auto& text : texts_of[*bill]) out[text] += *quantity;
    }
    return out;
}

// Fills only the selected columns; the caller must not take the other fields of a row for stored
// values.
Result<std::vector<models::FindSellingOrder>> ProviderStore::orders_of_bills(const std::vector<std::string>& bill_ids) {
    if (bill_ids.empty()) return std::vector<models::FindSellingOrder>();
    return db::Query<models::FindSellingOrder>(db_)
        .select({"id", "bill_id", "order_id", "order_created_at", "user_id", "zov_id"})
        .where_in("bill_id", texts(bill_ids))
        .order_by("id")
        .find();
}

Result<std::map<std::string, AnswerFigures>> ProviderStore::answer_figures_by_bill(
    const std::vector<std::string>& bill_ids) {
    std::map<std::string, AnswerFigures> out;
    if (bill_ids.empty()) return out;
    db::Query<models::ChallengeRespEntity> q(db_);
    // The grouping column has to be the first one selected too, because it becomes the key of the
    // map and shifts the figures to cells 1 to 5.
    q.where_in("bill_id", texts(bill_ids)).group(q.col("bill_id"));
    auto rows = q.values(q.col("bill_id") + ", " + answer_figure_list(q));
    if (!rows) return rows.error();
    for (const auto& cells : *rows) {
        auto f = answer_figures_of(cells);
        if (!f) return f.error();
        out[db::value_as_text(cells.at(0))] = *f;
    }
    return out;
}

Result<std::map<int64_t, AnswerFigures>> ProviderStore::answer_figures_by_order(const std::vector<int64_t>& order_ids) {
    std::map<int64_t, AnswerFigures> out;
    if (order_ids.empty()) return out;
    db::Query<models::ChallengeRespEntity> q(db_);
    q.where_in("order_id", integers(order_ids)).group(q.col("order_id"));
    auto rows = q.values(q.col("order_id") + ", " + answer_figure_list(q));
    if (!rows) return rows.error();
    for (const auto& cells : *rows) {
        // The key is an integer here, so unlike the text key of a bill it can fail to parse, and
        // that ends the whole call.
        auto order = integer_cell(cells.at(0));
        if (!order) return order.error();
        auto f = answer_figures_of(cells);
        if (!f) return f.error();
        out[*order] = *f;
    }
    return out;
}

// Takes order ids as text, whereas answer_figures_by_order takes integers. An order with several
// locked shares appears several times, once per share.
Result<std::vector<models::MinerSpaceDistribute>> ProviderStore::locked_shares_of_orders(
    const std::vector<std::string>& order_ids) {
    if (order_ids.empty()) return std::vector<models::MinerSpaceDistribute>();
    return db::Query<models::MinerSpaceDistribute>(db_)
        .select({"id", "miner_id", "order_id"})
        .where_in("order_id", texts(order_ids))
        .where_eq("lock", kLocked)
        .order_by("id")
        .find();
}

Result<std::map<int64_t, models::MinerEntity>> ProviderStore::miners_by_id(const std::vector<int64_t>& ids) {
    std::map<int64_t, models::MinerEntity> out;
    if (ids.empty()) return out;
    auto rows = db::Query<models::MinerEntity>(db_)
                    .select({"id", "ipaddress", "port", "address"})
                    .where_in("id", integers(ids))
                    .order_by("id")
                    .find();
    if (!rows) return rows.error();
    // The id is copied before the row is moved into the map, so the key does not depend on a
    // moved-from row. Ids without a row have no entry, so a lookup has to allow for a miss.
    for (auto& m : *rows) {
        const int64_t id = m.id;
        out.emplace(id, std::move(m));
    }
    return out;
}

// Sets both figures to the given values in one statement instead of adding to the stored ones, so
// repeating the call with the same arguments leaves the same result. An unknown bill id is not
// reported.
Status ProviderStore::store_bill_file_figures(const std::string& bill_id, int64_t file_count, int64_t file_total) {
    auto done = db::Query<models::BillEntity>(db_)
                    .where_eq("bill_id", bill_id)
                    .update_columns({{"file_count", file_count}, {"file_total", file_total}});
    if (!done) return done.error();
    return {};
}

}  // namespace jox::api::provider
