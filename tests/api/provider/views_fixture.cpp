/*
 * Fills a test database with a small fixed pool and points the routes at a daemon double with
 * prepared replies. SetUp prepares the replies but does not seed, so a test that needs the stored
 * pool calls seed_pool itself. The routes reach the double through the client that adjust_services
 * puts into the services. The post and get helpers check the status and hand back only the result
 * part of the envelope.
 */
#include "views_fixture.hpp"

#include "config/server_config.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"
#include "storage_miner.pb.h"

namespace jox::testing {
namespace {

// Midnight UTC of the given date. The chrono day is written in full because the name of this
// function hides it.
db::Timestamp day(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return db::Timestamp(sys_days(year(y) / month(m) / std::chrono::day(d)));
}

}  // namespace

// The body is parsed as Json because that type keeps the written order of the keys, which
// SortedJson would lose.
std::vector<std::string> first_row_keys(const HttpAnswer& answer) {
    auto row = Json::parse(answer.body)["result"]["data"][0];
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
    return keys;
}

void ProviderViews::SetUp() {
    RouteRig::SetUp();
    // A skip or fatal failure in the base SetUp only ends that function, so it has to be checked
    // before the rig is used.
    if (IsSkipped() || HasFatalFailure()) return;
    daemon_answers_per_id();
    proto::IDResponse id;
    id.set_zovid("z102");
    daemon_.set_reply("GetID", id);
}

void ProviderViews::adjust_services(service::Services& services) {
    services.daemon = std::make_shared<const storage::DaemonClient>(daemon_.address());
}

void ProviderViews::daemon_answers_per_id() {
    proto::GroupByIdResponse reply;
    auto* entry = reply.add_contents();
    entry->set_count(2);
    entry->set_total(100);
    daemon_.set_reply("GroupByIds", reply);
}

// The rows refer to each other by plain ids, so a changed id must be changed wherever it is used.
// A failed ASSERT inside a helper lambda leaves only that lambda: the test is marked failed, but
// the seeding goes on.
void ProviderViews::seed_pool() {
    auto bill = [&](std::string id, int64_t state, int64_t orders, db::Timestamp ordered, std::string dividend) {
        models::BillEntity b;
        b.bill_id = std::move(id);
        b.bill_state = state;
        b.order_count = orders;
        b.order_created_at = ordered;
        b.bill_dividend = Decimal::parse(dividend).value();
        b.asset = "10.0000 PST";
        b.owner = "poolaccount1";
        ASSERT_TRUE(db::create(db(), b).ok());
    };
    // The ids are text, where "10" sorts before "9", and the order dates do not follow the ids
    // either, so different sort orders give visibly different lists.
    bill("9", 0, 2, day(2024, 3, 10), "1.5");
    bill("10", 0, 1, day(2024, 3, 12), "0");
    bill("11", 0, 0, day(2024, 3, 5), "0");
    bill("12", 1, 1, day(2024, 3, 6), "0");

    auto order = [&](std::string id, std::string bill_id, std::string zov) {
        models::FindSellingOrder o;
        o.order_id = std::move(id);
        o.bill_id = std::move(bill_id);
        o.zov_id = std::move(zov);
        o.user_id = "buyer1";
        o.state = 1;
        o.order_created_at = day(2024, 3, 11);
        ASSERT_TRUE(db::create(db(), o).ok());
    };
    order("101", "9", "z101");
    order("102", "9", "");
    order("103", "10", "z103");
    order("104", "12", "z104");

    auto miner = [&](std::string address, std::string ip, int64_t port) {
        models::MinerEntity m;
        m.address = std::move(address);
        m.ipaddress = std::move(ip);
        m.port = port;
        m.status = "active";
        ASSERT_TRUE(db::create(db(), m).ok());
    };
    // The shares below name miners 1 and 2 by number, which relies on these being the first two
    // rows of the miner table, in this order.
    miner("https://m1.example", "10.0.0.1", 8000);
    miner("", "10.0.0.2", 9000);

    auto share = [&](int64_t miner_id, std::string order_id, std::string bill_id, bool lock) {
        models::MinerSpaceDistribute s;
        s.miner_id = miner_id;
        s.order_id = std::move(order_id);
        s.bill_id = std::move(bill_id);
        s.space = "10";
        s.lock = lock;
        ASSERT_TRUE(db::create(db(), s).ok());
    };
    share(1, "101", "9", true);
    share(1, "101", "9", true);
    share(2, "102", "9", true);
    share(2, "103", "10", false);

    auto income = [&](int64_t bill_id, std::string quantity, std::string type, std::string record) {
        profit::Income i;
        i.bill_id = bill_id;
        i.order_id = 101;
        i.quantity = Decimal::parse(quantity).value();
        i.i_type = std::move(type);
        i.asset_record_id = std::move(record);
        ASSERT_TRUE(db::create(db(), i).ok());
    };
    // As decimals the first two add up to exactly 0.3, which binary floating point would miss.
    income(9, "0.1", "OrderIncome", "r1");
    income(9, "0.2", "OrderDividend", "r2");
    income(9, "5", "Incentive", "r3");

    auto answers = [&](int64_t order_id, std::string bill_id) {
        // The three failures fall on 1 to 3 April and the success on 4 April, so the newest answer
        // is the good one.
        for (int i = 0; i < 4; ++i) {
            models::ChallengeRespEntity a;
            a.order_id = order_id;
            a.bill_id = bill_id;
            a.state = i < 3 ? "failed" : "success";
            a.reply_hash = i < 3 ? "same-hash" : "other-hash";
            a.created_at = day(2024, 4, 1 + i);
            ASSERT_TRUE(db::create(db(), a).ok());
        }
    };
    answers(101, "9");
    answers(104, "12");
}

SortedJson ProviderViews::post(const std::string& path, const SortedJson& body, long status) {
    auto answer = call("POST", path, body.dump());
    // A wrong status is recorded without stopping, so the caller still gets the result and the
    // test goes on.
    EXPECT_EQ(answer.status, status) << path << " " << answer.body;
    return answer.result();
}

SortedJson ProviderViews::get(const std::string& path, long status) {
    auto answer = call("GET", path);
    EXPECT_EQ(answer.status, status) << path << " " << answer.body;
    return answer.result();
}

}  // namespace jox::testing
