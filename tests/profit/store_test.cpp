// The profit stores on every engine: filters, ranges, orderings, paging with totals, unique keys.
#include "profit/store.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"
#include "db/json.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "profit/store_setup.hpp"
#include "profit/store_time.hpp"

namespace jox::testing {
namespace {

using namespace jox::profit;

// The result is unwrapped with no check, so a literal that fails to parse is a mistake in the test
// itself.
Decimal dec(const char* text) { return Decimal::parse(text).value(); }
db::Timestamp at(const char* text) { return db::Timestamp::parse(text).value(); }

// SetUp migrates the engine's database and then opens the three stores on it. Tests work through
// those stores and turn to db::Query on the same db() where a row needs a state that the store
// calls here don't produce, such as a null block time.
class ProfitStoreTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure inside the base SetUp merely returns from that function, so it
        // has to be tested here before db() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The schema has to exist before the stores are used. If migration fails, ASSERT_TRUE
        // leaves SetUp and GoogleTest doesn't run the test body, so the null store pointers are
        // not touched.
        auto migrated = db::migrate_all(db(), profit_migration_steps());
        ASSERT_TRUE(migrated.ok()) << migrated.message();
        incomes = new_incomes_store(db());
        ratios = new_order_contribution_ratio_store(db());
        payouts = new_payouts_store(db());
    }

    // The bill is fixed at 7, so calls within a test must differ in order, record or block time to
    // stay clear of the unique key over those four columns. The copy returned is made after the
    // insert, and callers compare its id with rows they read back.
    Income income(int64_t order, std::string record, std::string block_time, const char* quantity = "1") {
        Income i;
        i.order_id = order;
        i.bill_id = 7;
        i.asset_record_id = std::move(record);
        i.block_time = std::move(block_time);
        i.quantity = dec(quantity);
        i.quantity_type = "QUV";
        i.i_type = "OrderIncome";
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(incomes->create_income(i).ok());
        return i;
    }

    std::unique_ptr<IncomesStore> incomes;
    std::unique_ptr<OrderContributionRatioStore> ratios;
    std::unique_ptr<PayoutsStore> payouts;
};

TEST_P(ProfitStoreTest, SecondMigrationChangesNothing) {
    auto before_columns = db::existing_columns(db(), "incomes").value();
    auto before_indexes = db::existing_indexes(db(), "payouts").value();
    ASSERT_TRUE(db::migrate_all(db(), profit_migration_steps()).ok());
    EXPECT_EQ(db::existing_columns(db(), "incomes").value(), before_columns);
    auto after_indexes = db::existing_indexes(db(), "payouts").value();
    // Both lists are sorted so that the comparison is about which indexes exist and not about the
    // order in which an engine reports them.
    std::sort(before_indexes.begin(), before_indexes.end());
    std::sort(after_indexes.begin(), after_indexes.end());
    EXPECT_EQ(after_indexes, before_indexes);
    EXPECT_GE(after_indexes.size(), 3u);
    // The income pages read newest first through an index on every engine.
    auto income_indexes = db::existing_indexes(db(), "incomes").value();
    EXPECT_NE(std::find(income_indexes.begin(), income_indexes.end(), "idx_incomes_newest"), income_indexes.end());
}

TEST_P(ProfitStoreTest, ListIncomePagesWithTotal) {
    // Minutes 00 to 44 give 45 distinct times, the newest being 08:44. The two-digit padding keeps
    // text order and time order the same.
    for (int i = 0; i < 45; ++i) income(1, "r" + std::to_string(i), fmt::format("2023-03-01T08:{:02}:00Z", i));
    // Newer than the rows of order 1, so it would head the first page and raise the total to 46 if
    // the order filter were not applied.
    income(2, "other", "2023-03-01T09:00:00Z");
    Income filter;
    filter.order_id = 1;
    // An offset or limit of -1 means none. With 45 matching rows, offset 40 leaves 5 and offset 44
    // without a limit leaves 1, while offset 50 lies past the end and gives an empty page, not an
    // error.
    struct Case {
        int64_t offset, limit;
        size_t rows;
    } cases[] = {{0, 20, 20}, {20, 20, 20}, {40, 20, 5}, {-1, -1, 45}, {0, -1, 45}, {44, -1, 1}, {50, 20, 0}};
    for (const auto& c : cases) {
        auto page = incomes->list_income(filter, {}, {}, c.offset, c.limit);
        ASSERT_TRUE(page.ok()) << page.message();
        EXPECT_EQ(page->rows.size(), c.rows) << c.offset << "/" << c.limit;
        // The total counts what the filter matches and ignores paging, so it stays 45 even for the
        // empty page at offset 50.
        EXPECT_EQ(page->total, 45);
    }
    auto first = incomes->list_income(filter, {}, {}, 0, 1);
    EXPECT_EQ(first->rows.front().block_time, "2023-03-01T08:44:00Z") << "newest first";
    EXPECT_EQ(incomes->list_income(Income{}, {}, {}, -1, -1)->total, 46) << "all-zero filter: every live row";
}

TEST_P(ProfitStoreTest, BlockTimeRangeIsHalfOpenOnUtcInstants) {
    Income late = income(1, "a", "2023-03-01T23:59:59Z");
    income(1, "b", "2023-03-02T00:00:00Z");
    income(1, "c", "2023-03-01T12:00:00");  // bill-incentive form: no zone letter
    income(1, "d", "2023-03-02T00:00:00.5Z");
    // The lower bound is included and the upper one left out. For 2023-03-01 to 2023-03-02 that
    // gives a and c, while b at exactly midnight falls to the next range. From 00:00:00.5 just d
    // remains, since its time equals the bound. The last case is one microsecond wide and still
    // holds a.
    struct Case {
        const char* from;
        const char* to;
        int64_t total;
    } cases[] = {
        {"2023-03-01", "2023-03-02", 2},
        {"2023-03-02", "", 2},
        {"", "2023-03-02", 2},
        {"", "", 4},
        {"2023-03-02 00:00:00.5", "", 1},
        {"2023-03-02 00:00:00.25", "2023-03-02 00:00:00.75", 1},
        {"2023-03-01 23:59:59", "2023-03-01 23:59:59.000001", 1},
    };
    for (const auto& c : cases) {
        // An empty text becomes a default Timestamp, which leaves that side of the range open.
        db::Timestamp from = *c.from ? at(c.from) : db::Timestamp{};
        db::Timestamp to = *c.to ? at(c.to) : db::Timestamp{};
        auto page = incomes->list_income(Income{}, from, to, -1, -1);
        ASSERT_TRUE(page.ok()) << page.message();
        EXPECT_EQ(page->total, c.total) << c.from << " .. " << c.to;
    }
    // The day holds a at 23:59:59 and c at 12:00, so a comes first although the two times are
    // written in different forms.
    auto day = incomes->list_income(Income{}, at("2023-03-01"), at("2023-03-02"), -1, -1);
    EXPECT_EQ(day->rows.front().id, late.id);
}

TEST_P(ProfitStoreTest, IncomeOrderingUsesCreationTimeWhenBlockTimeIsNull) {
    Income a = income(1, "a", "2023-03-01T08:00:00Z");
    Income b = income(1, "b", "2023-03-03T08:00:00Z");
    // The text x merely fills the column for the insert; the update below replaces it with NULL.
    Income c = income(1, "c", "x");
    // A row without block time sorts by its creation time written as "YYYY-MM-DD HH:MM:SS".
    ASSERT_TRUE(db::Query<Income>(db()).where_eq("id", c.id).update_column("block_time", db::Value()).ok());
    // 2 March lies between b on the 3rd and a on the 1st. As the three dates differ, the expected
    // order b, c, a doesn't depend on whether a space or a T follows the date.
    ASSERT_TRUE(db::Query<Income>(db())
                    .where_eq("id", c.id)
                    .update_column("created_at", at("2023-03-02 10:00:00").to_sql())
                    .ok());
    auto page = incomes->list_income(Income{}, {}, {}, -1, -1);
    ASSERT_TRUE(page.ok()) << page.message();
    ASSERT_EQ(page->rows.size(), 3u);
    EXPECT_EQ(page->rows[0].id, b.id);
    EXPECT_EQ(page->rows[1].id, c.id);
    EXPECT_EQ(page->rows[2].id, a.id);
}

TEST_P(ProfitStoreTest, GetAnswersLowestIdOrNotFound) {
    // Nothing has been inserted yet. An empty table has to answer with an error that is_not_found
    // recognises, not with a default row.
    auto none = payouts->get_payout(Payout{});
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(db::is_not_found(none.error()));
    EXPECT_TRUE(db::is_not_found(incomes->get_income(Income{}).error()));
    EXPECT_TRUE(db::is_not_found(ratios->get_order_contribution_ratio(OrderContributionRatio{}).error()));

    // Two rows match order 3. The lower id is also the older block time, so this answer differs
    // from the newest-first order of list_income.
    Income first = income(3, "x", "2023-01-01T00:00:00Z");
    income(3, "y", "2023-01-02T00:00:00Z");
    Income filter;
    filter.order_id = 3;
    EXPECT_EQ(incomes->get_income(filter)->id, first.id);
    // Fields set in the filter are combined, so order 3 together with record y leaves the second
    // row alone.
    filter.asset_record_id = "y";
    EXPECT_EQ(incomes->get_income(filter)->asset_record_id, "y");
}

TEST_P(ProfitStoreTest, DecimalsKeepEveryDigitThroughStoreAndJson) {
    Payout p;
    p.user_id = 4;
    p.ratio = dec("0.8999999761581421");
    // The quantity has 30 significant digits, far more than a double can hold, so a conversion to
    // floating point on the way would change the text compared below.
    p.quantity = dec("123456789012345678901234.567891");
    ASSERT_TRUE(payouts->insert_payout(p).ok());
    Payout filter;
    filter.user_id = 4;
    auto back = payouts->get_payout(filter);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->ratio.to_string(), "0.8999999761581421");
    EXPECT_EQ(back->quantity.to_string(), "123456789012345678901234.567891");
    auto json = db::to_json(*back);
    // Decimals are written to JSON as strings, which keeps their digits even for readers that
    // parse numbers as doubles.
    EXPECT_EQ(json["ratio"], "0.8999999761581421");
    EXPECT_TRUE(json.contains("award_type"));
    EXPECT_TRUE(json.contains("ratioId"));
    auto ij = db::to_json(Income{});
    // The JSON keys don't follow one pattern: i_type is written as itype and bill_id as billId,
    // while block_time keeps its underscore.
    EXPECT_TRUE(ij.contains("itype"));
    EXPECT_TRUE(ij.contains("block_time"));
    EXPECT_TRUE(ij.contains("billId"));
    EXPECT_EQ(ij["quantity"], "0");
}

TEST_P(ProfitStoreTest, IncomeInsertIfAbsentBooksOnceUnderConcurrency) {
    // Six workers offer the same four records, so 24 calls may insert 4 rows and the other 20 must
    // report false without an error. The counters are atomic because the workers raise them at the
    // same time.
    std::atomic<int> inserted{0}, failed{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&] {
            for (int r = 0; r < 4; ++r) {
                Income i;
                i.order_id = 9;
                i.bill_id = 2;
                i.asset_record_id = "rec" + std::to_string(r);
                i.block_time = "2023-03-01T08:00:00Z";
                i.quantity = dec("0.5");
                // The result has three outcomes: an error, true for a row inserted now, and false
                // for one that was already there.
                auto added = incomes->create_income_if_absent(i);
                if (!added) ++failed;
                else if (*added) ++inserted;
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(inserted.load(), 4);
    Income filter;
    filter.order_id = 9;
    // Four rows of 0.5 add up to 2, written without trailing zeros.
    EXPECT_EQ(incomes->sum_income_quantity(filter, {}, {})->to_string(), "2");

    // Bill incentives (no order, no record id) are keyed by bill and block time.
    Income incentive;
    incentive.bill_id = 2;
    incentive.block_time = "2023-03-01T08:00:00";
    EXPECT_TRUE(*incomes->create_income_if_absent(incentive));
    Income again = incentive;
    // With the id cleared, the second attempt can't be turned away by the primary key, so the
    // refusal has to come from the bill and block time.
    again.id = 0;
    EXPECT_FALSE(*incomes->create_income_if_absent(again));
}

TEST_P(ProfitStoreTest, RatioSetIsWrittenOnceUnderOverlappingRuns) {
    std::atomic<int> failed{0};
    // Sums the row counts reported by the four runs. Twelve rows are offered in total, and 3 means
    // that the set was booked once.
    std::atomic<int64_t> inserted{0};
    std::vector<std::thread> runs;
    for (int w = 0; w < 4; ++w) {
        runs.emplace_back([&] {
            std::vector<OrderContributionRatio> set(3);
            for (int m = 0; m < 3; ++m) {
                set[m].order_id = 11;
                set[m].bill_id = 5;
                set[m].user_id = m + 1;
                set[m].ratio = dec(m == 0 ? "0.5" : "0.25");
            }
            auto n = ratios->create_order_contribution_ratios_if_absent(set);
            if (!n) ++failed;
            else inserted += *n;
        });
    }
    for (auto& t : runs) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(inserted.load(), 3);
    OrderContributionRatio filter;
    filter.order_id = 11;
    auto list = ratios->list_order_contribution_ratio(filter);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 3u);
    // Several rows match, and the one with the lowest id is expected to be the first of the set,
    // user 1 with 0.5.
    EXPECT_EQ(ratios->get_order_contribution_ratio(filter)->ratio.to_string(), "0.5");
}

TEST_P(ProfitStoreTest, PayoutQuantityUpdateAndListing) {
    for (int user = 1; user <= 3; ++user) {
        Payout p;
        p.order_id = 8;
        p.bill_id = 2;
        p.user_id = user;
        p.ratio = dec("0.3");
        p.quantity = dec("1");
        p.quantity_type = "QUV";
        ASSERT_TRUE(payouts->insert_payout(p).ok());
    }
    Payout award;
    // This payout has no order, so it stays out of the order 8 figures below. The second attempt
    // repeats it except for the id.
    award.user_id = 1;
    award.ratio_id = 1;
    award.ratio = dec("1");
    award.award_type = "register";
    award.quantity = dec("10");
    EXPECT_TRUE(*payouts->insert_payout_if_absent(award));
    Payout second_award = award;
    second_award.id = 0;
    EXPECT_FALSE(*payouts->insert_payout_if_absent(second_award));

    Payout one;
    // Order and user together pick one of the three rows, so the other two must keep their
    // quantity of 1.
    one.order_id = 8;
    one.user_id = 2;
    ASSERT_TRUE(payouts->update_payout_quantity(one, dec("2.75")).ok());
    EXPECT_EQ(payouts->get_payout(one)->quantity.to_string(), "2.75");
    // An all-zero filter carries no condition, and the update answers with an error instead of
    // touching the whole table.
    EXPECT_FALSE(payouts->update_payout_quantity(Payout{}, dec("0")).ok()) << "refused without a filter";
    Payout order;
    order.order_id = 8;
    // 1 + 2.75 + 1 = 4.75. An update that reached the whole order would give 8.25.
    EXPECT_EQ(payouts->sum_payout_quantity(order, {}, {})->to_string(), "4.75");

    // created_at ordering and range.
    auto set_created = [&](int64_t user, const char* when) {
        Payout f;
        f.order_id = 8;
        f.user_id = user;
        return db::Query<Payout>(db()).where_example(f).update_column("created_at", at(when).to_sql()).ok();
    };
    // By date the users run 1, 3, 2, so newest first is 2, 3, 1 and can't be mistaken for either
    // direction of id order.
    ASSERT_TRUE(set_created(1, "2023-01-01 00:00:00"));
    ASSERT_TRUE(set_created(2, "2023-01-03 00:00:00"));
    ASSERT_TRUE(set_created(3, "2023-01-02 00:00:00"));
    auto page = payouts->list_payout(order, {}, {}, 0, 2);
    ASSERT_TRUE(page.ok()) << page.message();
    EXPECT_EQ(page->total, 3);
    ASSERT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->rows[0].user_id, 2);
    EXPECT_EQ(page->rows[1].user_id, 3);
    // User 3 sits on the lower bound and is included; user 2 sits on the upper bound and is left
    // out.
    auto ranged = payouts->list_payout(order, at("2023-01-02"), at("2023-01-03"), -1, -1);
    ASSERT_EQ(ranged->rows.size(), 1u);
    EXPECT_EQ(ranged->rows[0].user_id, 3);

    // Soft-deleted payouts are gone from every read.
    Payout two;
    two.order_id = 8;
    two.user_id = 2;
    ASSERT_TRUE(db::Query<Payout>(db()).where_example(two).remove().ok());
    EXPECT_EQ(payouts->list_payout(order, {}, {}, -1, -1)->total, 2);
    EXPECT_TRUE(db::is_not_found(payouts->get_payout(two).error()));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProfitStoreTest, ::testing::ValuesIn(kEngines), engine_label);

TEST(BlockTimeBound, WritesTheStoredForm) {
    // The bound has a T and no zone letter, and a fraction loses its trailing zeros. In byte order
    // this text sorts just before the same instant written with Z, so a lower bound keeps that row
    // and an upper bound drops it.
    EXPECT_EQ(block_time_bound(at("2023-03-01 00:00:00")), "2023-03-01T00:00:00");
    EXPECT_EQ(block_time_bound(at("2023-03-01 00:00:00.500")), "2023-03-01T00:00:00.5");
}

TEST(ProfitSetup, AllTwentyFourStepsOnSqlite) {
    TempWorkDir work("jox_profit_setup_");
    config::DataSourceConfig source;
    source.driver_name = "sqlite3";
    source.database = "pool.db";
    // Setup works on the process-wide database, which the checks below read; the engine fixture is
    // not involved.
    auto st = setup_database(source);
    ASSERT_TRUE(st.ok()) << st.message();
    // SQLite creates sqlite_sequence by itself for AUTOINCREMENT columns, so it is kept out of the
    // count.
    auto tables = db::process_database().query(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'");
    EXPECT_EQ(db::value_as_text(tables->at(0).at(0)), "23");
    auto indexes = db::existing_indexes(db::process_database(), "incomes");
    ASSERT_TRUE(indexes.ok());
    EXPECT_NE(std::find(indexes->begin(), indexes->end(), "uk_incomes_order_id_asset_record_id_bill_id_block_time"),
              indexes->end());
    // The column counts are exact, so a column added to one of these tables has to be followed
    // here.
    EXPECT_EQ(db::existing_columns(db::process_database(), "incomes")->size(), 16u);
    EXPECT_EQ(db::existing_columns(db::process_database(), "order_contribution_ratio")->size(), 9u);
    EXPECT_EQ(db::existing_columns(db::process_database(), "payouts")->size(), 13u);
}

}  // namespace
}  // namespace jox::testing
