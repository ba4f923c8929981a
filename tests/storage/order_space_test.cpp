// Order-space allocation on a real database: the table of allocation cases, the answer built from the
// shares, and concurrent first calls. Runs on SQLite always, on PostgreSQL and MariaDB when configured.
#include "storage/order_space.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "storage/order_miner_reply.hpp"
#include "storage/storage_tables.hpp"
#include "storage/storage_test_db.hpp"

namespace jox::storage {
namespace {

using test::StorageTestDb;
// Spaces are stored as text in whole GiB while replies carry bytes, so expected values are
// multiplied by this.
constexpr int64_t GiB = int64_t{1} << 30;

class OrderSpaceTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Checked before a database is built: an engine that isn't available gives a reason and
        // the test is skipped.
        if (auto why = StorageTestDb::unavailable_reason(GetParam())) GTEST_SKIP() << *why;
        db_ = std::make_unique<StorageTestDb>(GetParam());
        allocator_ = std::make_unique<OrderSpaceAllocator>(db_->database());
    }
    // Runs the whole path of a request: the allocator answers for the order, then
    // order_miner_reply turns that answer into the message.
    proto::GetOrderMinerResp ask(int64_t order) { return order_miner_reply(allocator_->get_order_space_fun(order)); }

    // Declared ahead of the allocator made from it, so it is destroyed after it.
    std::unique_ptr<StorageTestDb> db_;
    std::unique_ptr<OrderSpaceAllocator> allocator_;
};

// Miners offered, earlier locks, the order's need, and the shares expected (by miner index).
struct MinerSpec {
    std::string space;
    int64_t weight;
    std::string locked_elsewhere = "";  // a locked share of another order
    std::string status = "active";
    // Deletion is marked in two separate ways, by this number and by a soft delete; either one
    // takes the miner out of the allocation.
    int64_t is_delete = 0;
    bool soft_deleted = false;
};
struct AllocationCase {
    const char* name;
    std::vector<MinerSpec> miners;
    // Kept as text because that is how the order holds it, possibly with a unit behind the number,
    // as in 70 PST.
    std::string need;
    std::vector<std::pair<int, int64_t>> expected;  // miner index, GiB, in reply order
};

TEST_P(OrderSpaceTest, AllocationTable) {
    // The expected orders agree with free space times weight. In the first case 60 x 2 = 120 goes
    // before 80 x 1 = 80, so a need of 100 takes 60 and then 40. With 90 of 100 locked, the first
    // miner scores 10 against 50 and comes last. The over-committed miner has -5 free and weight
    // -5, a positive product of 25, so the score alone would not keep it out.
    const AllocationCase cases[] = {
        {"weighted free space first", {{"60", 2}, {"80", 1}}, "100", {{0, 60}, {1, 40}}},
        {"exact fit stops the walk", {{"50", 3}, {"80", 1}}, "50", {{0, 50}}},
        {"asset text of the need", {{"100", 1}}, "70 PST", {{0, 70}}},
        {"need beyond all free space", {{"30", 1}, {"20", 1}}, "100", {{0, 30}, {1, 20}}},
        {"locked space lowers the score", {{"100", 1, "90"}, {"50", 1}}, "60", {{1, 50}, {0, 10}}},
        {"over-committed miner gets nothing", {{"10", -5, "15"}, {"40", 1}}, "100", {{1, 40}}},
        {"full miner gets nothing", {{"10", 9, "10"}, {"5", 1}}, "8", {{1, 5}}},
        {"inactive and deleted miners get nothing",
         {{"100", 1, "", "inactive"}, {"100", 1, "", "active", 1}, {"100", 1, "", "active", 0, true}, {"7", 1}},
         "10",
         {{3, 7}}},
        {"need that is not a whole number", {{"100", 1}}, "1.5", {}},
        {"need of zero", {{"100", 1}}, "0", {}},
        {"space text that is not a number counts 0", {{"abc", 5}, {"9", 1}}, "20", {{1, 9}}},
    };
    int64_t order = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database per case, so that miners and locks of one case don't take part in the
        // next.
        db_ = std::make_unique<StorageTestDb>(GetParam());
        allocator_ = std::make_unique<OrderSpaceAllocator>(db_->database());
        std::vector<int64_t> ids;
        for (const auto& m : c.miners) {
            ids.push_back(db_->add_miner(m.space, m.weight, m.status, m.is_delete));
            // Order 999 is not among the keys used here, which start at 1001, so this lock lowers
            // the free space without counting as a share of the tested order.
            if (!m.locked_elsewhere.empty()) db_->add_share(ids.back(), "999", m.locked_elsewhere);
            if (m.soft_deleted) db_->soft_delete_miner(ids.back());
        }
        const std::string key = std::to_string(++order);
        db_->add_selling_order(key, "bill-7", c.need);
        db_->add_bill("bill-7", "memo-7");

        auto reply = ask(order);
        // The bill id is expected even in the cases where no miner gets a share.
        EXPECT_EQ(reply.bill_id(), "bill-7");
        ASSERT_EQ(reply.order_miner_size(), static_cast<int>(c.expected.size()));
        auto rows = db_->shares(key);
        ASSERT_EQ(rows.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const auto [index, gib] = c.expected[i];
            EXPECT_EQ(rows[i].miner_id, ids[index]);
            EXPECT_EQ(rows[i].space, std::to_string(gib));
            EXPECT_EQ(rows[i].bill_id, "bill-7");
            // The same share is checked twice: as GiB text in the table and as bytes in the reply,
            // where 60 becomes 64424509440.
            EXPECT_EQ(reply.order_miner(i).space(), gib * GiB);
            EXPECT_EQ(reply.order_miner(i).status(), "active");
        }
    }
}

TEST_P(OrderSpaceTest, LaterCallsAnswerFromTheSharesWithoutWriting) {
    const auto a = db_->add_miner("60", 2);
    const auto b = db_->add_miner("80", 1);
    db_->add_selling_order("5", "bill-5", "100");
    auto first = ask(5);
    ASSERT_EQ(first.order_miner_size(), 2);
    EXPECT_EQ(first.bill_id(), "bill-5");
    db_->add_miner("1000", 100);  // a better miner appearing later changes nothing
    auto second = ask(5);
    // The bill id came with the allocating call and is empty in this repeat, so a caller that
    // needs it has to keep the first answer.
    EXPECT_EQ(second.bill_id(), "");
    ASSERT_EQ(second.order_miner_size(), 2);
    EXPECT_EQ(second.order_miner(0).space(), 60 * GiB);
    EXPECT_EQ(second.order_miner(1).space(), 40 * GiB);
    EXPECT_EQ(db_->shares("5").size(), 2u);
    EXPECT_EQ(db_->shares("5")[0].miner_id, a);
    EXPECT_EQ(db_->shares("5")[1].miner_id, b);
}

TEST_P(OrderSpaceTest, ReplyCarriesTheMinerEndpointCredentialsAndWeight) {
    db_->add_miner("10", 5000000000LL, "active", 0, "", 9001);  // weight above 2^31-1
    db_->add_miner("10", 1, "active", 0, "https://s3.example:443", 9002);
    // A need of 20 takes both miners of 10, so both kinds of address appear in the reply.
    db_->add_selling_order("6", "bill-6", "20");
    auto reply = ask(6);
    ASSERT_EQ(reply.order_miner_size(), 2);
    const auto& first = reply.order_miner(0);  // the higher score
    EXPECT_TRUE(first.ipaddress().starts_with("http://10.0.0."));
    EXPECT_TRUE(first.ipaddress().ends_with(":9001"));
    // The reply field has 32 bits, so the weight keeps its low 32 bits: 5000000000 - 4294967296 =
    // 705032704. The ranking uses the full value, as this miner still comes first.
    EXPECT_EQ(first.weight(), static_cast<int32_t>(static_cast<uint32_t>(5000000000LL)));
    EXPECT_EQ(first.status(), "active");
    EXPECT_EQ(first.miner_type(), "s3");
    EXPECT_TRUE(first.access_key().starts_with("ak"));
    EXPECT_TRUE(first.secret_key().starts_with("sk"));
    EXPECT_TRUE(first.token().starts_with("tok"));
    // A stored address is used as it stands, and port 9002 doesn't appear in it. Without one, the
    // address is put together from host and port, as for the first miner.
    EXPECT_EQ(reply.order_miner(1).ipaddress(), "https://s3.example:443");
    EXPECT_EQ(reply.order_miner(1).weight(), 1);
}

TEST_P(OrderSpaceTest, ShareOfADeletedMinerKeepsOnlyItsSize) {
    const auto m = db_->add_miner("10", 1);
    // The share is written directly and no selling order exists, so the reply has to come from the
    // share alone.
    db_->add_share(m, "8", "3");
    db_->soft_delete_miner(m);
    auto reply = ask(8);
    ASSERT_EQ(reply.order_miner_size(), 1);
    // The deleted miner supplies no host or port, which leaves just the fixed parts of the
    // address.
    EXPECT_EQ(reply.order_miner(0).ipaddress(), "http://:");
    EXPECT_EQ(reply.order_miner(0).space(), 3 * GiB);
    EXPECT_EQ(reply.order_miner(0).access_key(), "");
    EXPECT_EQ(reply.order_miner(0).weight(), 0);
}

TEST_P(OrderSpaceTest, UnknownOrderAndNoMinersAnswerEmpty) {
    auto unknown = ask(424242);
    EXPECT_EQ(unknown.bill_id(), "");
    EXPECT_EQ(unknown.order_miner_size(), 0);
    db_->add_selling_order("9", "bill-9", "10");
    auto no_miners = ask(9);
    EXPECT_EQ(no_miners.bill_id(), "bill-9");
    EXPECT_EQ(no_miners.order_miner_size(), 0);
    // Neither the unknown order nor the one without miners may leave a row behind.
    EXPECT_EQ(db_->count("miner_space_dis"), 0);
}

TEST_P(OrderSpaceTest, ConcurrentFirstCallsForOneOrderAllocateOnce) {
    db_->add_miner("60", 2);
    db_->add_miner("80", 1);
    db_->add_selling_order("11", "bill-11", "100");
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector doesn't
    // move.
    std::vector<proto::GetOrderMinerResp> replies(6);
    for (size_t i = 0; i < replies.size(); ++i) threads.emplace_back([&, i] { replies[i] = ask(11); });
    for (auto& t : threads) t.join();
    // Six separate allocations would leave up to 12 rows; two means that the later callers found
    // the first one's shares.
    EXPECT_EQ(db_->shares("11").size(), 2u);
    for (const auto& r : replies) {
        ASSERT_EQ(r.order_miner_size(), 2);
        EXPECT_EQ(r.order_miner(0).space() + r.order_miner(1).space(), 100 * GiB);
    }
}

TEST_P(OrderSpaceTest, ConcurrentOrdersNeverGiveTheSameSpaceTwice) {
    const auto a = db_->add_miner("50", 1);
    const auto b = db_->add_miner("30", 1);
    const int orders = 6;
    // Six orders of 20 ask for 120 while the miners hold 80. The totals below must therefore reach
    // 50 and 30 exactly: more would mean space given twice, less would mean space left over.
    for (int i = 0; i < orders; ++i) db_->add_selling_order(std::to_string(100 + i), "bill", "20");
    std::vector<std::thread> threads;
    for (int i = 0; i < orders; ++i) threads.emplace_back([&, i] { ask(100 + i); });
    for (auto& t : threads) t.join();
    std::map<int64_t, int64_t> given;
    for (int i = 0; i < orders; ++i)
        for (const auto& s : db_->shares(std::to_string(100 + i))) given[s.miner_id] += std::stoll(s.space);
    EXPECT_EQ(given[a], 50);
    EXPECT_EQ(given[b], 30);
}

TEST_P(OrderSpaceTest, AFailedShareWriteLeavesNoShareOfTheOrder) {
    if (GetParam() != "sqlite3") GTEST_SKIP() << "the refusing trigger is written for SQLite";
    db_->add_miner("60", 2);
    const auto b = db_->add_miner("80", 1);
    db_->add_selling_order("12", "bill-12", "100");
    // The first miner scores 120 against 80, so its share goes in before the trigger refuses the
    // second. ABORT undoes just the failing statement, so the first share disappears only if the
    // whole transaction is rolled back.
    db_->admin() << "CREATE TRIGGER refuse_share BEFORE INSERT ON miner_space_dis WHEN NEW.miner_id = " +
                        std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
    auto refused = ask(12);  // the first share is written, the second refused: neither stays
    EXPECT_EQ(refused.bill_id(), "bill-12");
    EXPECT_EQ(refused.order_miner_size(), 0);
    EXPECT_TRUE(db_->shares("12").empty());
    db_->admin() << "DROP TRIGGER refuse_share";
    // No share was left to answer from, so the same order is allocated afresh.
    auto later = ask(12);
    ASSERT_EQ(later.order_miner_size(), 2);
    EXPECT_EQ(db_->shares("12").size(), 2u);
}

TEST_P(OrderSpaceTest, LockedTotalsReadTheSameOnEveryEngine) {
    const auto a = db_->add_miner("100", 1);
    const auto b = db_->add_miner("100", 1);
    // Leading digits count and the rest is dropped: 10, 0, 0, 7, 1 and 4 make 22. Engines differ
    // in how they cast such text, and PostgreSQL raises an error on abc, so the reading has to be
    // made equal.
    for (const char* space : {"10", "abc", "", "7x", "1.5", "  4"}) db_->add_share(a, "1", space);
    db_->add_share(b, "2", "30");
    db_->add_share(b, "3", "50", /*lock=*/false);  // not in force: not counted
    auto totals = read_locked_totals(db_->database());
    ASSERT_TRUE(totals.ok()) << totals.message();
    EXPECT_EQ((*totals)[a], 10 + 7 + 1 + 4);
    EXPECT_EQ((*totals)[b], 30);
}

// The engine name becomes the test name suffix, where GoogleTest takes letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Engines, OrderSpaceTest, ::testing::Values("sqlite3", "postgresql", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jox::storage
