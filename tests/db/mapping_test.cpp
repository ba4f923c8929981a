// The table-mapping layer on every engine: create, reads, updates, soft deletion, paging, sums, keys.
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"
#include "db/gadget.hpp"
#include "db/json.hpp"
#include "db/migrate.hpp"
#include "db/paginate.hpp"
#include "db/query.hpp"
#include "db/time_range.hpp"

namespace jox::testing {
namespace {

using db::Query;

// Every test starts with both gadget tables created and empty, so the exact row counts below hold
// without any clean-up between tests.
class MappingTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check the next line would call db() on a null temp_.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(db::migrate_table(db(), db::schema_of<Gadget>()).ok());
        ASSERT_TRUE(db::migrate_table(db(), db::schema_of<KeyedGadget>()).ok());
    }

    // Returns the row as create left it, with its id filled in. The check is EXPECT because ASSERT
    // macros cannot be used in a function that returns a value.
    Gadget add(std::string name, int64_t count) {
        Gadget g;
        g.name = std::move(name);
        g.count = count;
        auto st = db::create(db(), g);
        EXPECT_TRUE(st.ok()) << st.message();
        return g;
    }
};

Decimal dec(const char* text) { return Decimal::parse(text).value(); }

TEST_P(MappingTest, CreateWritesBackIdAndTimesAndEveryKindRoundTrips) {
    Gadget g;
    // Quotes and backslashes reveal wrong escaping, the question mark and :p1 reveal text mistaken
    // for placeholders, and the rest needs full Unicode storage.
    g.name = "it's 100% \"quoted\" \\ back\\slash ünïcødé 日本 ?:p1";
    // This is 2^53 + 1, the first integer a double cannot hold; a detour through floating point
    // would return 9007199254740992.
    g.count = 9007199254740993LL;  // above 2^53
    // A present zero must come back as 0, not as an absent value.
    g.level = 0;
    g.precision = 0.1;
    g.lock = true;
    // The last of the six fractional digits is set, so a column or conversion that keeps only
    // milliseconds would fail the comparison below.
    g.seen_at = db::Timestamp::parse("2024-01-01 08:30:15.250001").value();
    g.amount = dec("12345678901234567890.1234567891");  // 30 significant digits
    g.memo = "memo";
    ASSERT_TRUE(db::create(db(), g).ok());
    EXPECT_GT(g.id, 0);
    EXPECT_FALSE(g.created_at.is_zero());

    auto back = Query<Gadget>(db()).where_eq("id", g.id).first();
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->name, g.name);
    EXPECT_EQ(back->count, g.count);
    ASSERT_TRUE(back->level.has_value());
    EXPECT_EQ(*back->level, 0);
    EXPECT_DOUBLE_EQ(back->precision, 0.1);
    EXPECT_TRUE(back->lock);
    EXPECT_EQ(back->seen_at, g.seen_at);
    EXPECT_EQ(back->amount.to_string(), "12345678901234567890.1234567891");
    // Equality here means the time create wrote back into g already has the precision the column
    // keeps.
    EXPECT_EQ(back->created_at, g.created_at);
    EXPECT_TRUE(back->deleted_at.is_zero());

    // In JSON the amount is a string, which keeps all 30 digits, and the time is in ISO form with
    // a Z. A row that is not deleted has no deleted_at key, and id comes first. The object can
    // then be read back into an equal row.
    auto json = db::to_json(*back);
    EXPECT_EQ(json["amount"], "12345678901234567890.1234567891");
    EXPECT_EQ(json["seenAt"], "2024-01-01T08:30:15.250001Z");
    EXPECT_FALSE(json.contains("deleted_at"));
    EXPECT_EQ(json.begin().key(), "id");
    auto again = db::row_from_json<Gadget>(json);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(again->amount, g.amount);
    EXPECT_EQ(again->name, g.name);
}

TEST_P(MappingTest, ZeroTimesAndAbsentIntegersAreStoredAsNull) {
    Gadget g = add("plain", 1);
    // Raw SQL is needed here: a mapped read gives a zero time for NULL, so it could not show what
    // the column really holds.
    auto rows = db().query("SELECT COUNT(*) FROM " + db().dialect().quote("test_Gadget_cutMerkle") + " WHERE " +
                           db().dialect().quote("seen_at") + " IS NULL AND " + db().dialect().quote("level") +
                           " IS NULL");
    ASSERT_TRUE(rows.ok()) << rows.message();
    EXPECT_EQ(db::value_as_text(rows->at(0).at(0)), "1");
    auto back = Query<Gadget>(db()).where_eq("id", g.id).first();
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back->seen_at.is_zero());
    EXPECT_FALSE(back->level.has_value());
    EXPECT_TRUE(back->amount.is_zero());
}

// Row "b" is inserted first so that the lowest id in the table is not a match for count 1. Of the
// two matches, "a" was inserted before "c" and must win.
TEST_P(MappingTest, FirstIsLowestIdAndNotFoundIsDistinct) {
    add("b", 2);
    Gadget a = add("a", 1);
    add("c", 1);
    auto first = Query<Gadget>(db()).where_eq("count", int64_t{2}).first();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->name, "b");
    auto lowest = Query<Gadget>(db()).where_eq("count", int64_t{1}).first();
    EXPECT_EQ(lowest->id, a.id);
    auto none = Query<Gadget>(db()).where_eq("count", int64_t{7}).first();
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(db::is_not_found(none.error()));
    // A failing statement must not look like an empty result, or a caller that creates a row on
    // "not found" would do so after any SQL error.
    auto bad = Query<Gadget>(db()).where("no_such_column = ?", {int64_t{1}}).first();
    ASSERT_FALSE(bad.ok());
    EXPECT_FALSE(db::is_not_found(bad.error()));
}

TEST_P(MappingTest, SoftDeletedRowsAreInvisibleToEveryRead) {
    Gadget keep = add("keep", 1);
    Gadget gone = add("gone", 1);
    auto removed = Query<Gadget>(db()).where_eq("id", gone.id).remove();
    ASSERT_TRUE(removed.ok()) << removed.message();
    EXPECT_EQ(*removed, 1);

    EXPECT_EQ(*Query<Gadget>(db()).count(), 1);
    EXPECT_EQ(Query<Gadget>(db()).find()->size(), 1u);
    EXPECT_TRUE(db::is_not_found(Query<Gadget>(db()).where_eq("id", gone.id).first().error()));
    // Updates and removals skip deleted rows too. Both report 0 affected rows rather than an
    // error, so removing the same row twice is harmless.
    EXPECT_EQ(*Query<Gadget>(db()).where_eq("id", gone.id).update_column("count", int64_t{5}), 0);
    EXPECT_EQ(*Query<Gadget>(db()).where_eq("id", gone.id).remove(), 0);
    auto sum = Query<Gadget>(db()).sum_decimal("amount");
    ASSERT_TRUE(sum.ok());

    // The row is still in the table, with its deletion time.
    auto raw = db().query("SELECT COUNT(*) FROM " + db().dialect().quote("test_Gadget_cutMerkle") + " WHERE " +
                          db().dialect().quote("deleted_at") + " IS NOT NULL");
    EXPECT_EQ(db::value_as_text(raw->at(0).at(0)), "1");
    EXPECT_EQ(Query<Gadget>(db()).first()->id, keep.id);
}

TEST_P(MappingTest, UpdateWithRowSkipsZeroFieldsButSingleColumnWritesZero) {
    Gadget g;
    g.name = "n";
    g.count = 5;
    g.lock = true;
    g.amount = dec("1.5");
    ASSERT_TRUE(db::create(db(), g).ok());

    // An update from a row cannot tell "set to zero" from "not set", so it writes only the
    // non-zero fields: name and amount change, while count stays 5 and lock stays true.
    Gadget changes;
    changes.count = 0;  // zero: left alone
    changes.lock = false;
    changes.name = "renamed";
    changes.amount = dec("2.25");
    auto n = Query<Gadget>(db()).where_eq("id", g.id).update(changes);
    ASSERT_TRUE(n.ok()) << n.message();
    auto back = *Query<Gadget>(db()).where_eq("id", g.id).first();
    EXPECT_EQ(back.name, "renamed");
    EXPECT_EQ(back.count, 5);
    EXPECT_TRUE(back.lock);
    EXPECT_EQ(back.amount.to_string(), "2.25");
    // Not strictly greater, because both writes may fall on the same clock reading.
    EXPECT_GE(back.updated_at, g.updated_at);
    EXPECT_EQ(back.created_at, g.created_at);

    // Naming the column is the way to store a zero or false, since the value is then explicit.
    ASSERT_TRUE(Query<Gadget>(db()).where_eq("id", g.id).update_column("count", int64_t{0}).ok());
    ASSERT_TRUE(Query<Gadget>(db()).where_eq("id", g.id).update_column("lock", int64_t{0}).ok());
    back = *Query<Gadget>(db()).where_eq("id", g.id).first();
    EXPECT_EQ(back.count, 0);
    EXPECT_FALSE(back.lock);

    // A write without conditions would touch the whole table, so it must be refused. The unknown
    // column further down must also give an error, not a silent 0 rows.
    EXPECT_FALSE(Query<Gadget>(db()).update_column("count", int64_t{1}).ok()) << "no conditions: refused";
    EXPECT_FALSE(Query<Gadget>(db()).remove().ok()) << "no conditions: refused";
    EXPECT_FALSE(Query<Gadget>(db()).where_eq("id", g.id).update_column("nope", int64_t{1}).ok());
}

TEST_P(MappingTest, FindWithSelectionOrderGroupOffsetLimit) {
    // The names repeat by i % 3: g1 gets 1, 4 and 7, g2 gets 2 and 5, g0 gets 3 and 6. Counts in
    // descending order are 7, 6, 5, 4, 3, 2, 1, so offset 2 with limit 3 leaves 5, 4, 3.
    for (int i = 1; i <= 7; ++i) add("g" + std::to_string(i % 3), i);
    auto rows = Query<Gadget>(db()).select({"id", "count"}).order_by("count", true).offset(2).limit(3).find();
    ASSERT_TRUE(rows.ok()) << rows.message();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->at(0).count, 5);
    EXPECT_EQ(rows->at(2).count, 3);
    EXPECT_TRUE(rows->at(0).name.empty()) << "not selected";

    auto q = Query<Gadget>(db());
    // Ordered by name the groups are g0, g1, g2, so index 1 is g1 with its three rows. The grouped
    // count below must give 3 as well, not the 7 rows of the table.
    auto groups = q.group(q.col("name")).order(q.col("name")).values(q.col("name") + ", COUNT(*)");
    ASSERT_TRUE(groups.ok()) << groups.message();
    ASSERT_EQ(groups->size(), 3u);
    EXPECT_EQ(db::value_as_text(groups->at(1)[0]), "g1");
    EXPECT_EQ(db::value_as_text(groups->at(1)[1]), "3");
    auto q2 = Query<Gadget>(db());
    EXPECT_EQ(*q2.group(q2.col("name")).count(), 3);

    EXPECT_EQ(Query<Gadget>(db()).where_in("count", {int64_t{1}, int64_t{2}, int64_t{99}}).find()->size(), 2u);
    // An empty list matches nothing; it must neither drop the condition nor produce an invalid IN
    // ().
    EXPECT_EQ(Query<Gadget>(db()).where_in("count", {}).find()->size(), 0u);
    // Negative values mean no offset and no limit. The next line uses an offset without a limit,
    // which SQLite and MySQL have no syntax for on its own; 7 rows less 5 leaves 2.
    EXPECT_EQ(Query<Gadget>(db()).offset(-1).limit(-1).find()->size(), 7u);
    EXPECT_EQ(Query<Gadget>(db()).offset(5).find()->size(), 2u);
}

TEST_P(MappingTest, PaginateScopeGivesTheWindow) {
    for (int i = 1; i <= 25; ++i) add("p", i);
    // With counts 1 to 25, page 2 of size 10 starts at 11, and page 3 starts at 21 with 5 rows
    // left. A page that is zero, negative or not a number reads as 1, and such a size reads as 10.
    // In the last case (page - 1) * size exceeds 64 bits; it must give an empty page, since a
    // wrapped negative offset would count as none. first_count is not checked when no rows are
    // expected.
    struct Case {
        const char* page;
        const char* size;
        size_t rows;
        int64_t first_count;
    } cases[] = {
        {"2", "10", 10, 11},
        {"3", "10", 5, 21},
        {"0", "10", 10, 1},
        {"x", "10", 10, 1},
        {"-3", "10", 10, 1},
        {"1", "0", 10, 1},
        {"1", "-1", 10, 1},
        {"1", "abc", 10, 1},
        {"1", "100000", 25, 1},
        {"4", "10", 0, 0},
        {"9223372036854775807", "9223372036854775807", 0, 0},
    };
    for (const auto& c : cases) {
        auto rows = Query<Gadget>(db()).order_by("count").scope(db::paginate(c.page, c.size)).find();
        ASSERT_TRUE(rows.ok()) << c.page << "/" << c.size << ": " << rows.message();
        ASSERT_EQ(rows->size(), c.rows) << c.page << "/" << c.size;
        if (c.rows) {
            EXPECT_EQ(rows->front().count, c.first_count) << c.page << "/" << c.size;
        }
    }
}

TEST_P(MappingTest, QueryByExampleAndTimeRange) {
    Gadget a = add("x", 1);
    Gadget b = add("x", 2);
    add("y", 2);
    Gadget filter;
    // Only non-zero fields become conditions: name alone finds two rows, name with count 2 finds
    // only b, and an empty example finds all three.
    filter.name = "x";
    EXPECT_EQ(Query<Gadget>(db()).where_example(filter).find()->size(), 2u);
    filter.count = 2;
    auto only = Query<Gadget>(db()).where_example(filter).find();
    ASSERT_EQ(only->size(), 1u);
    EXPECT_EQ(only->front().id, b.id);
    EXPECT_EQ(Query<Gadget>(db()).where_example(Gadget{}).find()->size(), 3u);

    auto t = [](const char* s) { return db::Timestamp::parse(s).value(); };
    // Row a lies one second before midnight and row b exactly on it, so the range from March 1 to
    // March 2 holds only a: the end is exclusive.
    ASSERT_TRUE(
        Query<Gadget>(db()).where_eq("id", a.id).update_column("seen_at", t("2023-03-01 23:59:59").to_sql()).ok());
    ASSERT_TRUE(
        Query<Gadget>(db()).where_eq("id", b.id).update_column("seen_at", t("2023-03-02 00:00:00").to_sql()).ok());
    auto in_day = Query<Gadget>(db()).scope(db::time_range_setter("seen_at", t("2023-03-01"), t("2023-03-02"))).find();
    ASSERT_TRUE(in_day.ok()) << in_day.message();
    ASSERT_EQ(in_day->size(), 1u);
    EXPECT_EQ(in_day->front().id, a.id);
    // With only an end, a still matches but the third row does not, because its seen_at is NULL
    // and NULL fails a comparison. With neither bound there is no condition, so that row returns.
    EXPECT_EQ(Query<Gadget>(db()).scope(db::time_range_setter("seen_at", {}, t("2023-03-02"))).find()->size(), 1u);
    EXPECT_EQ(Query<Gadget>(db()).scope(db::time_range_setter("seen_at", {}, {})).find()->size(), 3u);
}

TEST_P(MappingTest, DecimalSumIsExact) {
    // 0.1, 0.2 and -0.3 cancel out, leaving the long value plus 0.0000000001. The result has 30
    // significant digits, far more than a double carries, so any floating-point step shows.
    const char* amounts[] = {"0.1", "0.2", "12345678901234567890.123456789", "-0.3", "0.0000000001"};
    for (const char* a : amounts) {
        Gadget g;
        g.amount = dec(a);
        ASSERT_TRUE(db::create(db(), g).ok());
    }
    auto sum = Query<Gadget>(db()).sum_decimal("amount");
    ASSERT_TRUE(sum.ok()) << sum.message();
    EXPECT_EQ(sum->to_string(), "12345678901234567890.1234567891");
}

// Grouped in SQL: each group's sum is exact and the groups order by their sums, not by their texts.
TEST_P(MappingTest, GroupedDecimalSumsAreExactAndOrderByValue) {
    // The sums are a 0.3, b 9, c 10.25 and d 0.001. By value, descending, that is c, b, a, with d
    // cut off by the limit. Ordered as text, "9" would come before "10.25". The empty amount
    // stands for a default Decimal, which adds nothing.
    const std::pair<const char*, const char*> rows[] = {
        {"a", "0.1"}, {"a", "0.2"}, {"b", "9"}, {"c", "10.5"}, {"c", "-0.25"}, {"d", "1e-3"}, {"d", ""},
    };
    for (const auto& [name, amount] : rows) {
        Gadget g;
        g.name = name;
        g.amount = *amount ? dec(amount) : Decimal();
        ASSERT_TRUE(db::create(db(), g).ok());
    }
    const db::Dialect& d = db().dialect();
    Query<Gadget> q(db());
    const std::string amount = q.col("amount");
    q.group(q.col("name")).order(d.decimal_sum_order(amount) + " DESC").limit(3);
    auto sums = q.values(q.col("name") + ", " + d.decimal_sum(amount));
    ASSERT_TRUE(sums.ok()) << sums.message();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& cells : *sums)
        got.emplace_back(db::value_as_text(cells[0]), db::decimal_from_value(cells[1]).value().to_string());
    const std::vector<std::pair<std::string, std::string>> expected = {{"c", "10.25"}, {"b", "9"}, {"a", "0.3"}};
    EXPECT_EQ(got, expected);
    // A sum over no rows is 0, not NULL or an error.
    EXPECT_EQ(Query<Gadget>(db()).where_eq("name", std::string("zzz")).sum_decimal("amount")->to_string(), "0");
}

// Only a text of 1 to 18 ASCII digits spells an integer; every other text (signs, spaces, other digits,
// too long, empty) reads as NULL, on every engine alike.
// The creation time written to the second, as orderings by it read it: cut, never rounded, and padded.
TEST_P(MappingTest, SecondsTextWritesTheUtcSecondsPadded) {
    // Rounding would carry 10:00:59.999999 into 10:01:00 and the last half second of 2023 into the
    // next year. The year 0987 shows that the leading zero is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"2023-03-02 10:00:00", "2023-03-02 10:00:00"},
        {"2023-03-02 10:00:59.999999", "2023-03-02 10:00:59"},
        {"2023-12-31 23:59:59.5", "2023-12-31 23:59:59"},
        {"0987-01-02 03:04:05", "0987-01-02 03:04:05"},
    };
    for (const auto& [stored, expected] : cases) {
        Gadget g = add("timed", 0);
        // create sets created_at itself, so the wanted time is written over it afterwards.
        ASSERT_TRUE(Query<Gadget>(db())
                        .where_eq("id", g.id)
                        .update_column("created_at", db::Timestamp::parse(stored).value().to_sql())
                        .ok());
        Query<Gadget> q(db());
        auto rows = q.where_eq("id", g.id).values(db().dialect().seconds_text(q.col("created_at")));
        ASSERT_TRUE(rows.ok()) << rows.message();
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(db::value_as_text(rows->front().front()), expected) << stored;
    }
}

TEST_P(MappingTest, IntegerOfDigitsReadsOnlyPlainDigitTexts) {
    // The 18-digit text is the longest accepted. The 19-digit one would still fit in 64 bits but
    // is refused, as the rule counts digits, not value. "7\n" catches patterns whose end anchor
    // allows a trailing newline, and "12a" catches casts that stop at the first non-digit and
    // answer 12.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"7", 7},
        {"007", 7},
        {"123456789012345678", 123456789012345678},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"7\n", std::nullopt},
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {"1234567890123456789", std::nullopt},
        {"\u0663", std::nullopt},  // ARABIC-INDIC DIGIT THREE
    };
    for (const auto& [text, expected] : cases) {
        Gadget g = add(text, 0);
        Query<Gadget> q(db());
        auto rows = q.where_eq("id", g.id).values(db().dialect().integer_of_digits(q.col("name")));
        ASSERT_TRUE(rows.ok()) << rows.message();
        ASSERT_EQ(rows->size(), 1u);
        const db::Value& cell = rows->front().front();
        int64_t n = 0;
        if (expected) {
            ASSERT_TRUE(db::value_as_int(cell, n)) << "\"" << text << "\"";
            EXPECT_EQ(n, *expected) << "\"" << text << "\"";
        } else {
            EXPECT_TRUE(db::is_null(cell)) << "\"" << text << "\" read as " << db::value_as_text(cell);
        }
    }
}

TEST_P(MappingTest, InsertIfAbsentKeepsOneRowUnderConcurrency) {
    constexpr int kThreads = 8;
    // The threads only count their results, and the checks run after the joins, when the totals
    // are final.
    std::atomic<int> inserted{0}, failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            // Every thread tries the same five keys, so 40 attempts must give 5 inserts and 35
            // answers of "already there", none of them an error. The unique key on (name, count)
            // decides who wins.
            for (int k = 0; k < 5; ++k) {
                KeyedGadget g;
                g.name = "key";
                g.count = k;
                auto r = db::create_if_absent(db(), g);
                if (!r.ok()) ++failed;
                else if (*r) ++inserted;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(inserted.load(), 5);
    EXPECT_EQ(*Query<KeyedGadget>(db()).count(), 5);

    KeyedGadget dup;
    dup.name = "key";
    dup.count = 0;
    EXPECT_FALSE(db::create(db(), dup).ok()) << "a plain insert of a duplicate fails";
    auto again = db::create_if_absent(db(), dup);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
    // Neither refused insert may leave an id in the object, or a caller would take it for a stored
    // row.
    EXPECT_EQ(dup.id, 0);
}

TEST_P(MappingTest, TransactionCommitsOrRollsBack) {
    // The callback's Status decides: success commits, while an error rolls back and reaches the
    // caller with its message unchanged. An exception also rolls back and comes out as a failed
    // result. In both failing cases a row is inserted first, so there is something to undo, and
    // the final count of 1 is the committed row.
    auto ok = db().transaction([](db::Executor& tx) -> Status {
        Gadget g;
        g.name = "in tx";
        return db::create(tx, g);
    });
    ASSERT_TRUE(ok.ok()) << ok.message();
    auto failed = db().transaction([](db::Executor& tx) -> Status {
        Gadget g;
        g.name = "rolled back";
        if (auto st = db::create(tx, g); !st) return st;
        return make_error("changed my mind");
    });
    EXPECT_EQ(failed.message(), "changed my mind");
    auto thrown = db().transaction([](db::Executor& tx) -> Status {
        Gadget g;
        g.name = "rolled back";
        (void)db::create(tx, g);
        throw std::runtime_error("boom");
    });
    EXPECT_FALSE(thrown.ok());
    EXPECT_EQ(*Query<Gadget>(db()).count(), 1);
    EXPECT_EQ(*Query<Gadget>(db()).where_eq("name", "rolled back").count(), 0);
}

// Read-modify-write of one row under a row lock in one transaction: no increment is lost.
TEST_P(MappingTest, LockedReadModifyWriteLosesNoUpdate) {
    Gadget counter = add("counter", 0);
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 10; ++k) {
                Status st = db().transaction([&](db::Executor& tx) -> Status {
                    // Both the read and the write go through tx, so the row lock is held until the
                    // commit. Without it two threads could read the same count and write the same
                    // successor, and the total would fall short of 6 * 10 = 60.
                    auto row = Query<Gadget>(tx).where_eq("id", counter.id).for_update().first();
                    if (!row) return row.error();
                    auto done = Query<Gadget>(tx).where_eq("id", counter.id).update_column("count", row->count + 1);
                    if (!done) return done.error();
                    return {};
                });
                if (!st) ++errors;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(Query<Gadget>(db()).where_eq("id", counter.id).first()->count, 60);
}

TEST_P(MappingTest, ConcurrentWritersDoNotFail) {
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    // Each thread inserts and updates only rows of its own, so an error can only come from writers
    // meeting. SQLite allows one writer at a time, so waiting for it must not surface as a
    // failure. 8 threads with 25 rows each give 200.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 25; ++k) {
                Gadget g;
                g.name = "w" + std::to_string(i);
                g.count = k;
                if (!db::create(db(), g).ok()) ++errors;
                if (!Query<Gadget>(db()).where_eq("id", g.id).update_column("count", int64_t{k + 1}).ok()) ++errors;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(*Query<Gadget>(db()).count(), 200);
}

TEST_P(MappingTest, CreateManyInsertsAllInOneStatement) {
    // The rows set different fields, so one insert has to supply values for those each row leaves
    // at zero.
    std::vector<Gadget> rows(3);
    rows[0].name = "a";
    rows[1].name = "b";
    rows[2].amount = dec("0.8999999761581421");
    ASSERT_TRUE(db::create_many(db(), rows).ok());
    EXPECT_EQ(*Query<Gadget>(db()).count(), 3);
    // The decimal is matched by its text, so the stored value must equal all 16 decimal places.
    EXPECT_EQ(Query<Gadget>(db()).where_eq("amount", "0.8999999761581421").first()->amount.to_string(),
              "0.8999999761581421");
}

// Runs every test above once per engine, with names such as
// Engines/MappingTest.DecimalSumIsExact/Sqlite.
INSTANTIATE_TEST_SUITE_P(Engines, MappingTest, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
