// Engine-free parts of the database layer: times, paging windows, placeholders, the pool's limits,
// LocalTime and the second store.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include "db/connect.hpp"
#include "db/dal.hpp"
#include "db/local_time.hpp"
#include "db/paginate.hpp"
#include "db/statement.hpp"
#include "db/time.hpp"
#include "frame/log_writer.hpp"

namespace jox::testing {
namespace {

// The SQL form has six fraction digits, while the RFC form drops trailing zeros and an empty
// fraction. Digits beyond the sixth are cut, not rounded: .123456789 becomes .123456.
TEST(Timestamp, ParsesTheStoredAndRfcForms) {
    struct Case {
        const char* in;
        const char* sql;
        const char* rfc;
    } cases[] = {
        {"2024-01-01 00:00:00", "2024-01-01 00:00:00.000000", "2024-01-01T00:00:00Z"},
        {"2024-01-01T00:00:00Z", "2024-01-01 00:00:00.000000", "2024-01-01T00:00:00Z"},
        {"2024-02-29 23:59:59.5", "2024-02-29 23:59:59.500000", "2024-02-29T23:59:59.5Z"},
        {"2023-03-01T08:00:00.123456789+00:00", "2023-03-01 08:00:00.123456", "2023-03-01T08:00:00.123456Z"},
        {"2023-03-01", "2023-03-01 00:00:00.000000", "2023-03-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        auto t = db::Timestamp::parse(c.in);
        ASSERT_TRUE(t.ok()) << c.in << ": " << t.message();
        EXPECT_EQ(t->to_sql(), c.sql);
        EXPECT_EQ(t->to_rfc3339(), c.rfc);
    }
    // 2023 has no 29 February, and an offset other than zero is refused rather than converted,
    // although +00:00 is accepted above.
    for (const char* bad :
         {"", "2023-02-29 00:00:00", "2023-03-01 25:00:00", "yesterday", "2023-03-01T08:00:00+02:00"}) {
        auto t = db::Timestamp::parse(bad);
        ASSERT_FALSE(t.ok()) << bad;
        EXPECT_EQ(t.message(), std::string("can not convert ") + bad + " to timestamp");
    }
    EXPECT_TRUE(db::Timestamp{}.is_zero());
    EXPECT_EQ(db::Timestamp{}.to_rfc3339(), "0001-01-01T00:00:00Z");
    // The zero time is the start of year 1, not the Unix epoch, hence the large negative number of
    // seconds.
    EXPECT_EQ(db::Timestamp{}.unix_seconds(), -62135596800LL);
}

// The zero time has two faces: JSON shows its number of seconds, while the database value is NULL.
// Scanning NULL gives the zero time back, so the value survives a round trip.
TEST(LocalTime, JsonSecondsAndNullForZero) {
    db::LocalTime t{db::Timestamp::parse("2024-01-01T00:00:00Z").value()};
    EXPECT_EQ(t.to_json().dump(), "1704067200");
    EXPECT_EQ(db::LocalTime{}.to_json().dump(), "-62135596800");
    EXPECT_TRUE(db::is_null(db::LocalTime{}.to_value()));
    EXPECT_EQ(std::get<std::string>(t.to_value()), "2024-01-01 00:00:00.000000");
    auto from_null = db::LocalTime::scan(db::Value());
    ASSERT_TRUE(from_null.ok());
    EXPECT_TRUE(from_null->time.is_zero());
    // Only the JSON form is a number; a number coming from the database is refused.
    auto from_number = db::LocalTime::scan(db::Value(int64_t{42}));
    ASSERT_FALSE(from_number.ok());
    EXPECT_EQ(from_number.message(), "can not convert 42 to timestamp");
    EXPECT_EQ(db::LocalTime::scan(db::Value(std::string("2024-01-01 00:00:00")))->time, t.time);
}

// The offset is (page - 1) * size, with the size capped at 1000 first: page 2 of size 1001 starts
// at 1000. A page that can't be read or is below 1 counts as 1, and such a size counts as 10. A
// leading plus is read, a leading space is not, so "3" with " 5" gives 20 and 10. An offset too
// large for 64 bits stops at INT64_MAX instead of wrapping.
TEST(Paginate, WindowsOfThePageTexts) {
    struct Case {
        const char* page;
        const char* size;
        int64_t offset, limit;
    } cases[] = {
        {"2", "20", 20, 20},
        {"0", "10", 0, 10},
        {"x", "10", 0, 10},
        {"-3", "10", 0, 10},
        {"1", "0", 0, 10},
        {"1", "-1", 0, 10},
        {"1", "x", 0, 10},
        {"1", "100000", 0, 1000},
        {"", "", 0, 10},
        {"+2", "+5", 5, 5},
        {"3", " 5", 20, 10},
        {"1.5", "10", 0, 10},
        {"1", "1000", 0, 1000},
        {"2", "1001", 1000, 1000},
        {"9223372036854775807", "9223372036854775807", INT64_MAX, 1000},
        {"99999999999999999999", "10", 0, 10},
    };
    for (const auto& c : cases) {
        auto w = db::page_window(c.page, c.size);
        EXPECT_EQ(w.offset, c.offset) << c.page << "/" << c.size;
        EXPECT_EQ(w.limit, c.limit) << c.page << "/" << c.size;
    }
}

// Question marks inside single quotes, double quotes or backticks are text or names and stay as
// they are. The count goes out through n and covers only the replaced ones.
TEST(Placeholders, NumberedOutsideQuotesOnly) {
    size_t n = 0;
    EXPECT_EQ(db::number_placeholders("a = ? AND b = '?' AND \"c?\" = ? AND `d?` = ?", n),
              "a = :p1 AND b = '?' AND \"c?\" = :p2 AND `d?` = :p3");
    EXPECT_EQ(n, 3u);
}

// The limits are one idle and two open sessions. Each acquired session returns to the pool when
// its holder goes out of scope.
TEST(SessionPool, HonoursOpenAndIdleLimits) {
    std::atomic<int> opened{0};
    auto pool = db::SessionPool::create(
        [&]() -> Result<std::unique_ptr<soci::session>> {
            // Atomic because the waiter thread may be the one that makes the pool open a session.
            ++opened;
            return std::make_unique<soci::session>("sqlite3", "db=:memory:");
        },
        db::PoolLimits{1, 2, std::chrono::seconds{0}});
    {
        auto a = pool->acquire();
        auto b = pool->acquire();
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_EQ(pool->open_count(), 2);
        std::atomic<bool> got_third{false};
        std::thread waiter([&] {
            auto c = pool->acquire();
            got_third = c.ok();
        });
        // The third caller waits until one of the two sessions comes back.
        { auto released = std::move(*a); }
        // The join ends only if giving back a session wakes the waiter; otherwise the test hangs
        // here.
        waiter.join();
        EXPECT_TRUE(got_third.load());
    }
    EXPECT_EQ(pool->idle_count(), 1) << "only max_idle sessions are kept";
    EXPECT_EQ(pool->open_count(), 1);
    // Lowering the idle limit takes effect at once: the session kept so far is closed without
    // another acquire or release.
    pool->set_limits(db::PoolLimits{0, 2, std::chrono::seconds{0}});
    EXPECT_EQ(pool->idle_count(), 0);
    EXPECT_EQ(pool->open_count(), 0);
    // Two sessions for a and b, and at most one more if the waiter is given a new session instead
    // of the returned one.
    EXPECT_LE(opened.load(), 3);
}

TEST(SecondStore, SqliteCreatesOnlyTheDirectory) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's directory.
    auto dir = fs::temp_directory_path() / ("jox_dal_" + std::to_string(::getpid()));
    auto path = (dir / "sub" / "chain.db").string();
    auto dal = db::new_dal("sqlite3", path, 20);
    ASSERT_TRUE(dal.ok()) << dal.message();
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_FALSE(fs::exists(path)) << "no connection is made";
    EXPECT_FALSE(dal->db.is_postgres);
    EXPECT_EQ(dal->db.driver_name, "sqlite3");
    // SQLite gets a single connection, whatever number was asked for; here it was 20.
    EXPECT_EQ(dal->db.handle->limits().max_open, 1);
    fs::remove_all(dir);
}

TEST(SecondStore, PostgresIsPingedAndErrorsHideTheConnectionText) {
    // An unknown driver is refused without any server, so this check runs before the skip.
    auto bad = db::new_dal("nosuchdriver", "x", 1);
    EXPECT_FALSE(bad.ok());
    const char* env = std::getenv("JOX_TEST_POSTGRES");
    if (!env) GTEST_SKIP() << "JOX_TEST_POSTGRES is not set";
    auto dal = db::new_dal("postgres", env, 5);
    ASSERT_TRUE(dal.ok()) << dal.message();
    EXPECT_TRUE(dal->db.is_postgres);
    EXPECT_EQ(dal->db.handle->limits().max_open, 5);
    EXPECT_EQ(dal->db.handle->limits().max_idle, 5);
    std::string wrong = std::string(env) + "x";  // the password gains a letter
    ::testing::internal::CaptureStdout();
    auto failed = db::new_dal("postgres", wrong, 5);
    // The flush has to come before the capture ends, or lines still waiting in the writer would
    // miss the checks below.
    jox::log::flush_logs();  // printed lines are written by the log writer
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed.ok());
    // Both ways out are searched, the printed log and the returned message, since either could
    // carry the connection text.
    EXPECT_EQ(out.find("jox_pwx"), std::string::npos) << out;
    EXPECT_EQ(failed.message().find("jox_pwx"), std::string::npos) << failed.message();
}

}  // namespace
}  // namespace jox::testing
