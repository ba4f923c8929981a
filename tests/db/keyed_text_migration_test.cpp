// A text column that an index newly covers, on a database created before the index: the migration makes
// the column indexable (bounded text on MySQL) without losing its rows, and creates the index.
#include <algorithm>

#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"

namespace jox::testing {
namespace {

struct Note : db::BaseEntity {
    std::string bill_id;

    static std::string_view table_name() { return "keyed_note"; }
    static const db::Table<Note>& table() {
        static const auto t = db::with_indexes(
            db::based_table<Note>(table_name(), {db::Column<Note>("bill_id", "bill_id", &Note::bill_id).keyed_text()}),
            {{"bill_id"}});
        return t;
    }
};

class KeyedTextMigration : public EngineTest {};

TEST_P(KeyedTextMigration, OldUnboundedColumnGetsItsIndex) {
    db::TableSchema old = db::schema_of<Note>();
    old.indexes.clear();
    for (auto& c : old.columns) c.keyed = false;  // created as unbounded text, as before the index
    ASSERT_TRUE(db::migrate_table(db(), old).ok());
    Note row;
    row.bill_id = "42";
    ASSERT_TRUE(db::create(db(), row).ok());

    auto migrated = db::migrate_table(db(), db::schema_of<Note>());
    ASSERT_TRUE(migrated.ok()) << migrated.message();
    auto indexes = db::existing_indexes(db(), "keyed_note");
    ASSERT_TRUE(indexes.ok());
    EXPECT_NE(std::find(indexes->begin(), indexes->end(), "idx_keyed_note_bill_id"), indexes->end());
    EXPECT_EQ(db::Query<Note>(db()).where_eq("bill_id", "42").count().value(), 1);
    EXPECT_TRUE(db::migrate_table(db(), db::schema_of<Note>()).ok());  // again: nothing left to do
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyedTextMigration, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
