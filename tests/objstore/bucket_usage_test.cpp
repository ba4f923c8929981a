// The bucket-usage pass and its loop on each engine, against the loopback double.
#include "objstore/bucket_usage.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "doubles/objstore/objstore_double.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "objstore/storage_client.hpp"

namespace jox::objstore {
namespace {

using models::MinerEntity;
using test::ObjstoreDouble;

// gtest builds a new fixture object for each test, so server_ and its counters start fresh and the
// stats() checks need no reset. Miner rows are added by the tests themselves, through add_miner().
class BucketUsage : public testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the migration would go on for an engine that is being skipped.
        if (IsSkipped()) return;
        ASSERT_TRUE(db::migrate_all(db(), models::pool_and_chain_steps()).ok());
        ASSERT_TRUE(server_.running());
        server_.configure({{"buckets", {{"b-one", {{"size", 1234}}}, {"b-two", {{"size", 99}}}}}});
    }

    // Fills in only the empty fields, which lets a test keep a wrong key or an inactive status of
    // its own. The entity is taken by value: the caller's copy never learns the new id, so the
    // returned one has to be used.
    int64_t add_miner(MinerEntity m) {
        if (m.status.empty()) m.status = "active";
        if (m.access_key.empty()) m.access_key = ObjstoreDouble::kAccessKey;
        if (m.secret_key.empty()) m.secret_key = ObjstoreDouble::kSecretKey;
        EXPECT_TRUE(db::create(db(), m).ok());
        return m.id;
    }
    // A failed lookup records a test failure and also returns "", the value of a miner whose usage
    // was never written.
    std::string usage_of(int64_t id) {
        auto row = db::Query<MinerEntity>(db()).where_eq("id", id).first();
        EXPECT_TRUE(row.ok());
        return row ? row->buckets_usage : "";
    }
    static UsagePassOptions options() {
        UsagePassOptions o = default_usage_pass_options();
        o.limits.total = std::chrono::seconds(3);
        o.concurrency = 4;
        return o;
    }

    ObjstoreDouble server_;
};

TEST_P(BucketUsage, EachActiveMinerGetsItsOwnBucketSize) {
    MinerEntity tls;  // TLS to a server that speaks plain HTTP: skipped
    tls.address = "https://" + server_.host_port();
    tls.bucket = "b-one";
    tls.buckets_usage = "5";
    MinerEntity plain;  // empty address: its own ipaddress and port, without TLS
    plain.ipaddress = "127.0.0.1";
    plain.port = server_.port();
    plain.bucket = "b-one";
    MinerEntity by_address;
    by_address.address = server_.base_url();
    by_address.bucket = "b-two";
    MinerEntity missing;  // bucket not in the usage answer
    missing.address = server_.base_url();
    missing.bucket = "b-three";
    missing.buckets_usage = "77";
    MinerEntity wrong_key;
    wrong_key.address = server_.base_url();
    wrong_key.bucket = "b-one";
    wrong_key.secret_key = "wrong";
    wrong_key.buckets_usage = "3";
    MinerEntity inactive;
    inactive.address = server_.base_url();
    inactive.bucket = "b-one";
    inactive.status = "inactive";
    MinerEntity removed;
    removed.address = server_.base_url();
    removed.bucket = "b-one";
    removed.is_delete = 1;

    const int64_t ids[] = {add_miner(tls),       add_miner(plain),    add_miner(by_address), add_miner(missing),
                           add_miner(wrong_key), add_miner(inactive), add_miner(removed)};
    ASSERT_TRUE(update_buckets_usage(db(), options()).ok());

    // In the order of ids, as the two are compared by index. A request that fails keeps the stored
    // value (5 and 3), while an answer that lacks the bucket writes 0 over the 77. The inactive
    // and the removed miner keep their empty text although their address and keys would work.
    const char* expected[] = {"5", "1234", "99", "0", "3", "", ""};
    for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(usage_of(ids[i]), expected[i]) << "miner " << i;
    // Just the miner with the wrong secret key counts here, and once: its refused request is not
    // sent again.
    EXPECT_EQ(server_.stats()["bad_signature"], 1);
}

TEST_P(BucketUsage, NoActiveMinerAsksNobody) {
    ASSERT_TRUE(update_buckets_usage(db(), options()).ok());
    EXPECT_EQ(server_.stats()["usage"], 0);
}

TEST_P(BucketUsage, LoopRunsOnePeriodAfterItsStart) {
    MinerEntity plain;
    plain.address = server_.base_url();
    plain.bucket = "b-one";
    const int64_t id = add_miner(plain);

    // Both are declared before the loop because its clock refers to them and must not outlive
    // them. They are atomic since the loop's thread reads the clock while the test moves it.
    std::atomic<int64_t> now_ms{0};
    std::atomic<int> clock_reads{0};
    chain::sync::LoopClock clock;
    clock.now = [&] {
        ++clock_reads;
        return chain::sync::SteadyTime(std::chrono::milliseconds(now_ms.load()));
    };
    clock.recheck = std::chrono::milliseconds(5);
    BucketUsageLoop loop(db(), options(), clock);
    loop.start();
    // The loop's first reading is its start time: 0 s, not a time moved on before its thread ran.
    while (clock_reads == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // 59 s on the test's clock is still too early for a run. The 50 ms of real time, against a
    // recheck of 5 ms, leaves a loop that fires too soon room to show it.
    now_ms = 59'000;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(loop.runs(), 0u);
    EXPECT_EQ(usage_of(id), "");
    // Past one period after the start.
    now_ms = 120'000;
    while (loop.runs() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    loop.stop();
    EXPECT_EQ(usage_of(id), "1234");
}

// TEST_P bodies run only through an instantiation: this one repeats the suite for each entry of
// kEngines and names the runs with engine_label.
INSTANTIATE_TEST_SUITE_P(Engines, BucketUsage, ::testing::ValuesIn(testing::kEngines), testing::engine_label);

}  // namespace
}  // namespace jox::objstore
