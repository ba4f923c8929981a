// The profit stores on every engine: filters, ranges, orderings, paging with totals, unique keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "db/engine_fixture.hpp"
#include "db/json.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "profit/store.hpp"
#include "profit/store_setup.hpp"
#include "profit/store_time.hpp"

namespace jox::testing {
namespace {

using namespace jox::profit;

Decimal dec(const char* text) { return Decimal::parse(text).value(); }
db::Timestamp at(const char* text) { return db::Timestamp::parse(text).value(); }

class ProfitStoreTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(db::migrate_all(db(), profit_migration_steps()).ok());
        incomes = NewIncomesStore(db());
        ratios = NewOrderContributionRatioStore(db());
        payouts = NewPayoutsStore(db());
    }

    Income income(int64_t order, std::string record, std::string block_time, const char* quantity = "1") {
        Income i;
        i.OrderId = order;
        i.BillId = 7;
        i.AssetRecordId = std::move(record);
        i.BlockTime = std::move(block_time);
        i.Quantity = dec(quantity);
        i.QuantityType = "QUV";
        i.IType = "OrderIncome";
        EXPECT_TRUE(incomes->CreateIncome(i).ok());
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
    std::sort(before_indexes.begin(), before_indexes.end());
    std::sort(after_indexes.begin(), after_indexes.end());
    EXPECT_EQ(after_indexes, before_indexes);
    EXPECT_GE(after_indexes.size(), 3u);
}

TEST_P(ProfitStoreTest, ListIncomePagesWithTotal) {
    for (int i = 0; i < 45; ++i) income(1, "r" + std::to_string(i), fmt::format("2023-03-01T08:{:02}:00Z", i));
    income(2, "other", "2023-03-01T09:00:00Z");
    Income filter;
    filter.OrderId = 1;
    struct Case {
        int64_t offset, limit;
        size_t rows;
    } cases[] = {{0, 20, 20}, {20, 20, 20}, {40, 20, 5}, {-1, -1, 45}, {0, -1, 45}, {44, -1, 1}, {50, 20, 0}};
    for (const auto& c : cases) {
        auto page = incomes->ListIncome(filter, {}, {}, c.offset, c.limit);
        ASSERT_TRUE(page.ok()) << page.message();
        EXPECT_EQ(page->rows.size(), c.rows) << c.offset << "/" << c.limit;
        EXPECT_EQ(page->total, 45);
    }
    auto first = incomes->ListIncome(filter, {}, {}, 0, 1);
    EXPECT_EQ(first->rows.front().BlockTime, "2023-03-01T08:44:00Z") << "newest first";
    EXPECT_EQ(incomes->ListIncome(Income{}, {}, {}, -1, -1)->total, 46) << "all-zero filter: every live row";
}

TEST_P(ProfitStoreTest, BlockTimeRangeIsHalfOpenOnUtcInstants) {
    Income late = income(1, "a", "2023-03-01T23:59:59Z");
    income(1, "b", "2023-03-02T00:00:00Z");
    income(1, "c", "2023-03-01T12:00:00");  // bill-incentive form: no zone letter
    income(1, "d", "2023-03-02T00:00:00.5Z");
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
        db::Timestamp from = *c.from ? at(c.from) : db::Timestamp{};
        db::Timestamp to = *c.to ? at(c.to) : db::Timestamp{};
        auto page = incomes->ListIncome(Income{}, from, to, -1, -1);
        ASSERT_TRUE(page.ok()) << page.message();
        EXPECT_EQ(page->total, c.total) << c.from << " .. " << c.to;
    }
    auto day = incomes->ListIncome(Income{}, at("2023-03-01"), at("2023-03-02"), -1, -1);
    EXPECT_EQ(day->rows.front().Id, late.Id);
}

TEST_P(ProfitStoreTest, IncomeOrderingUsesCreationTimeWhenBlockTimeIsNull) {
    Income a = income(1, "a", "2023-03-01T08:00:00Z");
    Income b = income(1, "b", "2023-03-03T08:00:00Z");
    Income c = income(1, "c", "x");
    // A row without block time sorts by its creation time written as "YYYY-MM-DD HH:MM:SS".
    ASSERT_TRUE(db::Query<Income>(db()).where_eq("id", c.Id).update_column("block_time", db::Value()).ok());
    ASSERT_TRUE(db::Query<Income>(db())
                    .where_eq("id", c.Id)
                    .update_column("created_at", at("2023-03-02 10:00:00").to_sql())
                    .ok());
    auto page = incomes->ListIncome(Income{}, {}, {}, -1, -1);
    ASSERT_TRUE(page.ok()) << page.message();
    ASSERT_EQ(page->rows.size(), 3u);
    EXPECT_EQ(page->rows[0].Id, b.Id);
    EXPECT_EQ(page->rows[1].Id, c.Id);
    EXPECT_EQ(page->rows[2].Id, a.Id);
}

TEST_P(ProfitStoreTest, GetAnswersLowestIdOrNotFound) {
    auto none = payouts->GetPayout(Payout{});
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(db::is_not_found(none.error()));
    EXPECT_TRUE(db::is_not_found(incomes->GetIncome(Income{}).error()));
    EXPECT_TRUE(db::is_not_found(ratios->GetOrderContributionRatio(OrderContributionRatio{}).error()));

    Income first = income(3, "x", "2023-01-01T00:00:00Z");
    income(3, "y", "2023-01-02T00:00:00Z");
    Income filter;
    filter.OrderId = 3;
    EXPECT_EQ(incomes->GetIncome(filter)->Id, first.Id);
    filter.AssetRecordId = "y";
    EXPECT_EQ(incomes->GetIncome(filter)->AssetRecordId, "y");
}

TEST_P(ProfitStoreTest, DecimalsKeepEveryDigitThroughStoreAndJson) {
    Payout p;
    p.UserId = 4;
    p.Ratio = dec("0.8999999761581421");
    p.Quantity = dec("123456789012345678901234.567891");
    ASSERT_TRUE(payouts->InsertPayout(p).ok());
    Payout filter;
    filter.UserId = 4;
    auto back = payouts->GetPayout(filter);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->Ratio.to_string(), "0.8999999761581421");
    EXPECT_EQ(back->Quantity.to_string(), "123456789012345678901234.567891");
    auto json = db::to_json(*back);
    EXPECT_EQ(json["ratio"], "0.8999999761581421");
    EXPECT_TRUE(json.contains("award_type"));
    EXPECT_TRUE(json.contains("ratioId"));
    auto ij = db::to_json(Income{});
    EXPECT_TRUE(ij.contains("itype"));
    EXPECT_TRUE(ij.contains("block_time"));
    EXPECT_TRUE(ij.contains("billId"));
    EXPECT_EQ(ij["quantity"], "0");
}

TEST_P(ProfitStoreTest, IncomeInsertIfAbsentBooksOnceUnderConcurrency) {
    std::atomic<int> inserted{0}, failed{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&] {
            for (int r = 0; r < 4; ++r) {
                Income i;
                i.OrderId = 9;
                i.BillId = 2;
                i.AssetRecordId = "rec" + std::to_string(r);
                i.BlockTime = "2023-03-01T08:00:00Z";
                i.Quantity = dec("0.5");
                auto added = incomes->CreateIncomeIfAbsent(i);
                if (!added) ++failed;
                else if (*added) ++inserted;
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(inserted.load(), 4);
    Income filter;
    filter.OrderId = 9;
    EXPECT_EQ(incomes->SumIncomeQuantity(filter, {}, {})->to_string(), "2");

    // Bill incentives (no order, no record id) are keyed by bill and block time.
    Income incentive;
    incentive.BillId = 2;
    incentive.BlockTime = "2023-03-01T08:00:00";
    EXPECT_TRUE(*incomes->CreateIncomeIfAbsent(incentive));
    Income again = incentive;
    again.Id = 0;
    EXPECT_FALSE(*incomes->CreateIncomeIfAbsent(again));
}

TEST_P(ProfitStoreTest, RatioSetIsWrittenOnceUnderOverlappingRuns) {
    std::atomic<int> failed{0};
    std::atomic<int64_t> inserted{0};
    std::vector<std::thread> runs;
    for (int w = 0; w < 4; ++w) {
        runs.emplace_back([&] {
            std::vector<OrderContributionRatio> set(3);
            for (int m = 0; m < 3; ++m) {
                set[m].OrderId = 11;
                set[m].BillId = 5;
                set[m].UserId = m + 1;
                set[m].Ratio = dec(m == 0 ? "0.5" : "0.25");
            }
            auto n = ratios->CreateOrderContributionRatiosIfAbsent(set);
            if (!n) ++failed;
            else inserted += *n;
        });
    }
    for (auto& t : runs) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(inserted.load(), 3);
    OrderContributionRatio filter;
    filter.OrderId = 11;
    auto list = ratios->ListOrderContributionRatio(filter);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(ratios->GetOrderContributionRatio(filter)->Ratio.to_string(), "0.5");
}

TEST_P(ProfitStoreTest, PayoutQuantityUpdateAndListing) {
    for (int user = 1; user <= 3; ++user) {
        Payout p;
        p.OrderId = 8;
        p.BillId = 2;
        p.UserId = user;
        p.Ratio = dec("0.3");
        p.Quantity = dec("1");
        p.QuantityType = "QUV";
        ASSERT_TRUE(payouts->InsertPayout(p).ok());
    }
    Payout award;
    award.UserId = 1;
    award.RatioId = 1;
    award.Ratio = dec("1");
    award.AwardType = "register";
    award.Quantity = dec("10");
    EXPECT_TRUE(*payouts->InsertPayoutIfAbsent(award));
    Payout second_award = award;
    second_award.Id = 0;
    EXPECT_FALSE(*payouts->InsertPayoutIfAbsent(second_award));

    Payout one;
    one.OrderId = 8;
    one.UserId = 2;
    ASSERT_TRUE(payouts->UpdatePayoutQuantity(one, dec("2.75")).ok());
    EXPECT_EQ(payouts->GetPayout(one)->Quantity.to_string(), "2.75");
    EXPECT_FALSE(payouts->UpdatePayoutQuantity(Payout{}, dec("0")).ok()) << "refused without a filter";
    Payout order;
    order.OrderId = 8;
    EXPECT_EQ(payouts->SumPayoutQuantity(order, {}, {})->to_string(), "4.75");

    // created_at ordering and range.
    auto set_created = [&](int64_t user, const char* when) {
        Payout f;
        f.OrderId = 8;
        f.UserId = user;
        return db::Query<Payout>(db()).where_example(f).update_column("created_at", at(when).to_sql()).ok();
    };
    ASSERT_TRUE(set_created(1, "2023-01-01 00:00:00"));
    ASSERT_TRUE(set_created(2, "2023-01-03 00:00:00"));
    ASSERT_TRUE(set_created(3, "2023-01-02 00:00:00"));
    auto page = payouts->ListPayout(order, {}, {}, 0, 2);
    ASSERT_TRUE(page.ok()) << page.message();
    EXPECT_EQ(page->total, 3);
    ASSERT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->rows[0].UserId, 2);
    EXPECT_EQ(page->rows[1].UserId, 3);
    auto ranged = payouts->ListPayout(order, at("2023-01-02"), at("2023-01-03"), -1, -1);
    ASSERT_EQ(ranged->rows.size(), 1u);
    EXPECT_EQ(ranged->rows[0].UserId, 3);

    // Soft-deleted payouts are gone from every read.
    Payout two;
    two.OrderId = 8;
    two.UserId = 2;
    ASSERT_TRUE(db::Query<Payout>(db()).where_example(two).remove().ok());
    EXPECT_EQ(payouts->ListPayout(order, {}, {}, -1, -1)->total, 2);
    EXPECT_TRUE(db::is_not_found(payouts->GetPayout(two).error()));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProfitStoreTest, ::testing::ValuesIn(kEngines), engine_label);

TEST(BlockTimeBound, WritesTheStoredForm) {
    EXPECT_EQ(block_time_bound(at("2023-03-01 00:00:00")), "2023-03-01T00:00:00");
    EXPECT_EQ(block_time_bound(at("2023-03-01 00:00:00.500")), "2023-03-01T00:00:00.5");
}

TEST(ProfitSetup, AllTwentyFourStepsOnSqlite) {
    TempWorkDir work("jox_profit_setup_");
    frame::DataSourceConfig source;
    source.driver_name = "sqlite3";
    source.database = "pool.db";
    auto st = setup_database(source);
    ASSERT_TRUE(st.ok()) << st.message();
    auto tables = db::DB().query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'");
    EXPECT_EQ(db::value_as_text(tables->at(0).at(0)), "23");
    auto indexes = db::existing_indexes(db::DB(), "incomes");
    ASSERT_TRUE(indexes.ok());
    EXPECT_NE(std::find(indexes->begin(), indexes->end(), "uk_incomes_order_id_asset_record_id_bill_id_block_time"),
              indexes->end());
    EXPECT_EQ(db::existing_columns(db::DB(), "incomes")->size(), 16u);
    EXPECT_EQ(db::existing_columns(db::DB(), "order_contribution_ratio")->size(), 9u);
    EXPECT_EQ(db::existing_columns(db::DB(), "payouts")->size(), 13u);
}

}  // namespace
}  // namespace jox::testing
