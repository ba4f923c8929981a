// One service process per database, on each engine: a second holder of a database's lock is refused with
// a message that names the database, the lock of one database leaves another alone, and a lock that is
// let go can be taken again.
#include "db/instance_lock.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"

namespace jox::testing {
namespace {

class InstanceLockTest : public EngineTest {
protected:
    db::ConnectSpec spec() {
        auto spec = temp().connect_spec();
        EXPECT_TRUE(spec.ok()) << spec.message();
        return spec ? *spec : db::ConnectSpec{};
    }
};

TEST_P(InstanceLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    auto first = db::lock_database(spec());
    ASSERT_TRUE(first.ok()) << first.message();

    auto second = db::lock_database(spec());
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().is(ErrorKind::unavailable));
    EXPECT_EQ(second.message(), db::describe_database(spec()) + " is in use by another jox_manage process");

    first->reset();
    auto again = lock_once_free(spec());
    EXPECT_TRUE(again.ok()) << again.message();
}

TEST_P(InstanceLockTest, TheLockOfOneDatabaseLeavesAnotherAlone) {
    std::string why_not;
    auto other = TempDatabase::create(GetParam(), why_not);
    ASSERT_TRUE(other) << why_not;
    auto other_spec = other->connect_spec();
    ASSERT_TRUE(other_spec.ok());

    auto first = db::lock_database(spec());
    ASSERT_TRUE(first.ok()) << first.message();
    auto beside = db::lock_database(*other_spec);
    EXPECT_TRUE(beside.ok()) << beside.message();
}

INSTANTIATE_TEST_SUITE_P(Engines, InstanceLockTest, ::testing::ValuesIn(kEngines), engine_label);

// SQLite's own locks are record locks, dropped whenever a descriptor of the file closes; the database's
// lock is of another kind, and SQLite opening, writing and closing the file leaves it held.
TEST(InstanceLockSqlite, SqliteClosingTheFileLeavesTheLockHeld) {
    std::string why_not;
    auto temp = TempDatabase::create(db::Engine::sqlite, why_not);
    ASSERT_TRUE(temp) << why_not;
    const auto spec = db::sqlite_file_spec(temp->sqlite_path());
    auto held = db::lock_database(spec);
    ASSERT_TRUE(held.ok()) << held.message();
    for (int round = 0; round < 3; ++round) {
        auto opened = db::open_database(spec);
        ASSERT_TRUE(opened.ok()) << opened.message();
        ASSERT_TRUE((*opened)->exec("CREATE TABLE IF NOT EXISTS note (id INTEGER)").ok());
        ASSERT_TRUE((*opened)->exec("INSERT INTO note VALUES (1)").ok());
    }
    auto second = db::lock_database(spec);
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().is(ErrorKind::unavailable));
}

}  // namespace
}  // namespace jox::testing
