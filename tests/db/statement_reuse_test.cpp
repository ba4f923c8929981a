// Statements run again and again on pooled sessions (prepared once where the engine allows it) must
// answer exactly what a fresh statement would: other values, NULLs, other value types, a table changed
// by another connection, more shapes than are kept, and a run after a failed one.
#include <string>

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace {
using jox::db::Rows;
using jox::db::Value;
using jox::db::Values;
using jox::testing::EngineTest;

// Every test starts with the same five rows on each engine: row 3, for example, is named "item 3"
// and scores 30. The expected values in the tests below are worked out from that pattern.
class StatementReuseTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip in the base SetUp returns only from the base function, so it has to be checked
        // here before db() is touched.
        if (IsSkipped()) return;
        ASSERT_TRUE(db().exec("CREATE TABLE reuse_items (id BIGINT PRIMARY KEY, name VARCHAR(64), score BIGINT)"));
        for (int64_t id = 1; id <= 5; ++id)
            ASSERT_TRUE(db().exec("INSERT INTO reuse_items (id, name, score) VALUES (?, ?, ?)",
                                  {id, "item " + std::to_string(id), id * 10}));
    }

    std::string name_of(const Value& id) {
        auto rows = db().query("SELECT name FROM reuse_items WHERE id = ?", {id});
        EXPECT_TRUE(rows.ok()) << rows.message();
        if (!rows || rows->empty()) return "<none>";
        return jox::db::value_as_text((*rows)[0][0]);
    }
};

TEST_P(StatementReuseTest, OtherValuesNullsAndValueTypesGiveFreshAnswers) {
    // From the second round on, "item 2" is asked for right after the unmatched 99, so a value or
    // result left over from the previous run would show.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(name_of(int64_t{2}), "item 2");
        EXPECT_EQ(name_of(int64_t{4}), "item 4");
        EXPECT_EQ(name_of(Value{}), "<none>");           // NULL matches nothing
        EXPECT_EQ(name_of(std::string("3")), "item 3");  // a text where a number was bound before
        EXPECT_EQ(name_of(int64_t{99}), "<none>");
    }
}

TEST_P(StatementReuseTest, ATableChangedByAnotherConnectionIsSeen) {
    auto rows = db().query("SELECT * FROM reuse_items WHERE id = ?", {int64_t{1}});
    ASSERT_TRUE(rows.ok());
    // Fixes the width before the change, so that the 4 at the end proves a new column was picked
    // up.
    ASSERT_EQ((*rows)[0].size(), 3u);
    EXPECT_EQ(name_of(int64_t{1}), "item 1");

    auto other = temp().reopen();
    ASSERT_TRUE(other.ok()) << other.message();
    // The change goes through the other handle, so db() gets no call that could tell it to forget
    // its statements.
    ASSERT_TRUE((*other)->exec("ALTER TABLE reuse_items ADD COLUMN extra VARCHAR(16)"));
    ASSERT_TRUE((*other)->exec("UPDATE reuse_items SET name = ? WHERE id = ?", {std::string("renamed"), int64_t{1}}));

    EXPECT_EQ(name_of(int64_t{1}), "renamed");
    // SELECT * is the sensitive text here: a column layout remembered from the first run would
    // still give three columns.
    rows = db().query("SELECT * FROM reuse_items WHERE id = ?", {int64_t{1}});
    ASSERT_TRUE(rows.ok()) << rows.message();
    EXPECT_EQ((*rows)[0].size(), 4u);
}

TEST_P(StatementReuseTest, MoreShapesThanAreKeptAllAnswerRightly) {
    // The second round asks for all 300 texts again, whether or not their statements are still
    // kept.
    for (int round = 0; round < 2; ++round)
        for (int shape = 0; shape < 300; ++shape) {
            // Each text is its own statement shape.
            auto sql = "SELECT score + " + std::to_string(shape) + " FROM reuse_items WHERE id = ?";
            // Shape 7 reads id 1 + 7 % 5 = 3, whose score is 30, and must answer 37. Both the text
            // and the bound id enter the result, so a mixed-up statement gives a wrong number.
            auto rows = db().query(sql, {int64_t{1 + shape % 5}});
            ASSERT_TRUE(rows.ok()) << rows.message();
            int64_t got = 0;
            ASSERT_TRUE(jox::db::value_as_int((*rows)[0][0], got));
            EXPECT_EQ(got, (1 + shape % 5) * 10 + shape);
        }
}

TEST_P(StatementReuseTest, AStatementRunsAgainAfterItFailed) {
    const std::string insert = "INSERT INTO reuse_items (id, name, score) VALUES (?, ?, ?)";
    // SetUp has already stored id 1, so this run fails inside the engine and not while the text is
    // being prepared.
    auto duplicate = db().exec(insert, {int64_t{1}, std::string("again"), int64_t{0}});
    EXPECT_FALSE(duplicate.ok()) << "the primary key refuses a second id 1";
    ASSERT_TRUE(db().exec(insert, {int64_t{6}, std::string("item 6"), int64_t{60}})) << "same text, good values";
    EXPECT_EQ(name_of(int64_t{6}), "item 6");
    auto count = db().query("SELECT COUNT(*) FROM reuse_items");
    ASSERT_TRUE(count.ok());
    int64_t n = 0;
    ASSERT_TRUE(jox::db::value_as_int((*count)[0][0], n));
    // Five rows from SetUp plus id 6; the refused insert must have left nothing behind.
    EXPECT_EQ(n, 6);
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementReuseTest, ::testing::ValuesIn(jox::testing::kEngines),
                         jox::testing::engine_label);

}  // namespace
