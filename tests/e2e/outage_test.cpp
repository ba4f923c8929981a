// The pool's background work in the real process, on SQLite with the schedule sped up, while an outside
// service is away for a few minutes: the history indexer, the storage-node daemon while a challenge waits,
// a miner's object storage. Each comes back, and the pool catches up with nothing counted twice and
// nothing lost.
#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/service_process.hpp"
#include "chain/crypto/name.hpp"
#include "chain/sync/challenge_sync.hpp"
#include "chain/sync/sync_rig.hpp"
#include "db/query.hpp"
#include "doubles/objstore/objstore_double.hpp"
#include "e2e/process_watch.hpp"
#include "frame/decimal.hpp"
#include "frame/json.hpp"
#include "jobs/pool_rows.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"

namespace jox::testing {
namespace {

using namespace jox::test;
using chain::sync::testing::challenge_row;
using chain::sync::testing::kPoolAccount;
using chain::sync::testing::SyncRig;

constexpr const char* kOrderJobLine = "Start to cron add orders profit";
constexpr const char* kChallengeVisitLine = "Start to get order challenge....";

SortedJson order_income(int64_t order, const std::string& id, const std::string& amount, const std::string& time) {
    return {{"order_id", std::to_string(order)},
            {"id", id},
            {"change_amount", amount},
            {"rec_type", "4"},
            {"create_time", time},
            {"acc_type", 2},
            {"change_symbol", "QUV"},
            {"createdAt", time},
            {"updatedAt", time}};
}

// A bill on the indexer with incentive records, each (quantity, transaction, block time).
SortedJson bill_with_incentives(const std::string& bill_id, const std::vector<std::array<std::string, 3>>& incentives) {
    SortedJson actions = SortedJson::array();
    for (const auto& [quantity, trx, time] : incentives)
        actions.push_back({{"rawData",
                            {{"act",
                              {{"data",
                                {{"bill_id", bill_id},
                                 {"owner", kPoolAccount},
                                 {"inc", {{"quantity", quantity}, {"contract", "quv.token"}}}}}}},
                             {"block_time", time},
                             {"trx_id", trx}}}});
    return SortedJson::array({{{"id", bill_id}, {"action", actions}}});
}

// The pool's outside world (chain node, gateway, indexer, daemon, chain-info address and the pool's key
// file) and the real process over a root whose config.json names them.
class OutageEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        service.write_settings(port, std::string(ServiceRoot::kSqlite) + "orderAssetApi: \"" + world.indexer.url() +
                                         "\"\ndaemonAddress: \"" + world.daemon.address() + "\"\n");
        service.write("app/config/config.json", pool_config().dump(2));
        open_after_first_life(service, port, database);
    }

    // A failed run shows the end of what the process printed (the whole of it runs to megabytes).
    void TearDown() override {
        if (!HasFailure()) return;
        const std::string out = service.output();
        size_t from = out.size();
        for (int lines = 0; lines < 80 && from != 0 && from != std::string::npos; ++lines)
            from = out.rfind('\n', from - 1);
        std::cerr << "the process's last lines:\n" << out.substr(from == std::string::npos ? 0 : from) << std::endl;
    }

    SortedJson pool_config() const {
        return {
            {"chainConfig",
             {{"gateway", world.gateway->url() + "/gateway"},
              {"keystore", world.key_path},
              {"pwdFile", world.password_path},
              {"chainInfo", world.chain_info.url()},
              {"searchApi", world.indexer.url()},
              {"host", "http://127.0.0.1"},
              {"port", 1},
              {"infoApi", world.node.url() + "/v1/chain"},
              {"proceedRate", 0.5}}},
            {"httpCliConfig", {{"timeout", 5}}},
            {"dbConfig",
             {{"config", (service.root() / "app/config").string()}, {"db", (service.root() / "second.db").string()}}}};
    }

    db::Database& db() { return *database; }

    // The pool account of the key file, registered: the process starts its chain work with it.
    void register_pool() {
        models::MPAsset asset;
        asset.account = kPoolAccount;
        models::MPDetail detail;
        detail.chain_status = "active";
        detail.miner_pool_id = "jox-outage";
        ASSERT_TRUE(db::create(db(), asset).ok());
        ASSERT_TRUE(db::create(db(), detail).ok());
    }

    void start() {
        service.start(kFastClock);
        ASSERT_FALSE(wait_for_ping(port, "--http1.1").empty()) << service.output();
    }

    // Waits until `line` has been printed `more` times beyond what the output holds now.
    bool wait_for_more(const std::string& line, size_t more) {
        const size_t target = occurrences(service.output(), line) + more;
        return eventually([&] { return occurrences(service.output(), line) >= target; });
    }

    std::vector<ReceivedAction> pushed(const std::string& action) {
        auto actions = world.node.pushed();
        std::erase_if(actions, [&](const auto& a) { return a.name != action; });
        return actions;
    }

    // The order's booked incomes, one "record id=quantity" each, in order.
    std::vector<std::string> incomes_of(int64_t order) {
        std::vector<std::string> out;
        const auto rows = db::Query<profit::Income>(db()).where_eq("order_id", order).find().value();
        for (const auto& r : rows) out.push_back(r.asset_record_id + "=" + r.quantity.to_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The bill's booked incentives, one "transaction=quantity" each, in order.
    std::vector<std::string> incentives_of(const std::string& bill_id) {
        std::vector<std::string> out;
        const auto rows = db::Query<profit::Income>(db())
                              .where_eq("bill_id", std::stoll(bill_id))
                              .where_eq("i_type", std::string("BillIncentive"))
                              .find()
                              .value();
        for (const auto& r : rows) out.push_back(r.trx_id + "=" + r.quantity.to_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The order's payouts, one "miner id=quantity" each, in order.
    std::vector<std::string> payouts_of(int64_t order) {
        std::vector<std::string> out;
        const auto rows = db::Query<profit::Payout>(db()).where_eq("order_id", order).find().value();
        for (const auto& r : rows) out.push_back(std::to_string(r.user_id) + "=" + r.quantity.to_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The order's records as the indexer holds them, in the same form as incomes_of.
    static std::vector<std::string> records(const std::vector<SortedJson>& held) {
        std::vector<std::string> out;
        for (const auto& r : held)
            out.push_back(r["id"].get<std::string>() + "=" +
                          Decimal::parse(r["change_amount"].get<std::string>()).value().to_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // What each miner is owed: its share of `income` at the pool's proceed rate of one half.
    static std::vector<std::string> owed(const std::vector<std::pair<int64_t, std::string>>& shares,
                                         const std::string& income) {
        std::vector<std::string> out;
        const Decimal total = Decimal::parse(income).value();
        for (const auto& [miner, ratio] : shares)
            out.push_back(std::to_string(miner) + "=" +
                          (total * Decimal::parse(ratio).value() * Decimal::parse("0.5").value()).to_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    SyncRig world;
    ServiceRoot service;
    unsigned short port = free_port();
    std::shared_ptr<db::Database> database;
};

TEST_F(OutageEndToEnd, IndexerDownForMinutesThenThePipelineCatchesUp) {
    register_pool();
    const int64_t first = add_storage_miner(db(), "http://127.0.0.1:1", "active");
    const int64_t second = add_storage_miner(db(), "http://127.0.0.1:1", "active");
    add_selling_order(db(), "51");
    add_locked_space(db(), 51, first, "30");
    add_locked_space(db(), 51, second, "70");
    std::vector<SortedJson> held{order_income(51, "r1", "6", "2023-03-01T08:00:00Z")};
    world.indexer.set_order_assets(held);
    models::BillEntity bill;
    bill.bill_id = "7";
    bill.owner = kPoolAccount;
    ASSERT_TRUE(db::create(db(), bill).ok());
    world.indexer.set_field("find_bill", bill_with_incentives("7", {{"1.5000 QUV", "t1", "2024-01-02T03:04:05.000"}}));

    start();
    ASSERT_TRUE(eventually([&] { return incomes_of(51) == records(held); })) << service.output();
    const std::vector<std::pair<int64_t, std::string>> shares{{first, "0.3"}, {second, "0.7"}};
    ASSERT_TRUE(eventually([&] { return payouts_of(51) == owed(shares, "6"); })) << service.output();
    ASSERT_TRUE(eventually([&] { return incentives_of("7") == std::vector<std::string>{"t1=1.5"}; }))
        << service.output();

    // Down for several minutes while new records come in: nothing is booked and nothing is lost.
    world.indexer.take_down();
    held.push_back(order_income(51, "r2", "4", "2023-03-01T09:00:00Z"));
    held.push_back(order_income(51, "r3", "2", "2023-03-02T08:00:00Z"));
    world.indexer.set_order_assets(held);
    world.indexer.set_field("find_bill", bill_with_incentives("7", {{"1.5000 QUV", "t1", "2024-01-02T03:04:05.000"},
                                                                    {"2.2500 QUV", "t2", "2024-01-03T03:04:05.000"}}));
    const size_t claims_before = pushed("claimorder").size();
    ASSERT_TRUE(wait_for_more(kOrderJobLine, 21));  // at least two passes of the ten-minute incentive loop
    EXPECT_EQ(incomes_of(51), records({held[0]}));
    EXPECT_EQ(payouts_of(51), owed(shares, "6"));
    EXPECT_EQ(incentives_of("7"), std::vector<std::string>{"t1=1.5"});
    EXPECT_GT(pushed("claimorder").size(), claims_before);  // the chain work goes on meanwhile

    // Back: the next minutes copy the missed records and pay them out once.
    world.indexer.bring_back();
    ASSERT_TRUE(eventually([&] { return incomes_of(51) == records(held); })) << service.output();
    const auto paid = owed(shares, "12");
    ASSERT_TRUE(eventually([&] { return payouts_of(51) == paid; })) << service.output();
    const std::vector<std::string> incentives{"t1=1.5", "t2=2.25"};
    ASSERT_TRUE(eventually([&] { return incentives_of("7") == incentives; })) << service.output();
    ASSERT_TRUE(wait_for_more(kOrderJobLine, 21));
    EXPECT_EQ(incomes_of(51), records(held));
    EXPECT_EQ(payouts_of(51), paid);
    EXPECT_EQ(incentives_of("7"), incentives);
    for (const auto& claim : pushed("claimorder")) {
        EXPECT_EQ(claim.args["order_id"], 51);
        EXPECT_EQ(claim.actor, kPoolAccount);
    }
}

TEST_F(OutageEndToEnd, DaemonDownWhileAChallengeWaitsThenAnsweredWithItsHash) {
    register_pool();
    models::BillEntity bill;
    bill.bill_id = "15";
    bill.owner = kPoolAccount;
    ASSERT_TRUE(db::create(db(), bill).ok());
    models::FindSellingOrder order;
    order.order_id = "42";
    order.bill_id = "15";
    order.state = 1;
    order.zov_id = "zov-42";
    ASSERT_TRUE(db::create(db(), order).ok());
    proto::GetMerkleHashResponse hash;
    hash.set_hash("q83v");  // the bytes ab cd ef
    world.daemon.set_reply("GetMerkleHash", hash);
    world.daemon.stop();
    const SortedJson waiting = challenge_row(42, chain::sync::kChallengeWantsAnswer, "2024-01-02T00:00:00",
                                             "n1#cidA#7#2");
    world.node.set_table("quv.token", "quchallenge", {{42, waiting}});

    start();
    // Several visits of the challenge find the daemon away: nothing goes to the chain without its hash.
    ASSERT_TRUE(wait_for_more(kChallengeVisitLine, 4)) << service.output();
    EXPECT_TRUE(pushed("anschallenge").empty());
    EXPECT_TRUE(db::Query<models::ChallengeRespEntity>(db()).find().value().empty());
    // The mirror is written (a failed write is tried again at the next visit).
    EXPECT_TRUE(eventually([&] { return db::Query<models::ChallengeEntity>(db()).count().value() == 1; }));

    world.daemon.restart();
    ASSERT_TRUE(eventually([&] { return !pushed("anschallenge").empty(); })) << service.output();
    SortedJson answered = waiting;
    answered["state"] = chain::sync::kChallengeWantsAnswer + 1;  // the chain has taken the answer
    world.node.set_table("quv.token", "quchallenge", {{42, answered}});
    ASSERT_TRUE(wait_for_more(kChallengeVisitLine, 3));

    const auto answers = pushed("anschallenge");
    const auto rows = db::Query<models::ChallengeRespEntity>(db()).order_by("id").find().value();
    ASSERT_EQ(rows.size(), answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_NE(answers[i].args.dump().find("abcdef"), std::string::npos) << answers[i].args.dump();
        EXPECT_EQ(answers[i].actor, kPoolAccount);
        EXPECT_EQ(rows[i].reply_hash, "abcdef");
        EXPECT_EQ(rows[i].state, "success");
        EXPECT_EQ(rows[i].transaction_id, answers[i].transaction_id);
    }
    for (const auto& call : world.daemon.calls("GetMerkleHash")) {
        EXPECT_EQ(call.as<proto::GetMerkleHashRequest>().id(), "zov-42");
        EXPECT_EQ(call.as<proto::GetMerkleHashRequest>().nonce(), "n1");
    }
}

// Killed while the chain node holds its answer to a burn's redemption: after a restart, the burn's row
// is there, the redemption is on chain without a row, and the service's log names the redemption's
// transaction, written before it was sent.
TEST_F(OutageEndToEnd, AKillBetweenAPushAndItsRowLeavesThePushNamedInTheLog) {
    register_pool();
    world.node.set_table(kPoolAccount, "accounts",
                         {{1, {{"balance", {{"quantity", "9 PST"}, {"contract", "lorvessa"}}}}}});
    world.node.set_table("quv.token", "quvmaker",
                         {{chain::name_from_string(kPoolAccount).value(),
                           {{"miner", kPoolAccount},
                            {"total_staked", {{"quantity", "1200.0000 QUV"}, {"contract", "lorvessa"}}},
                            {"benchmark_stake_rate", 250}}}});
    start();
    const std::string api = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/";
    const std::string json = " -H 'Content-Type: application/json' ";
    curl("-X POST" + json +
         "-d '{\"username\":\"operator\",\"password\":\"pool-secret-1\",\"confirmPassword\":"
         "\"pool-secret-1\"}' " +
         api + "account/register");
    auto login = SortedJson::parse(
        curl("-X POST" + json + "-d '{\"username\":\"operator\",\"password\":\"pool-secret-1\"}' " + api +
             "account/login"),
        nullptr, false);
    ASSERT_TRUE(login.is_object()) << service.output();
    const std::string bearer = " -H 'Authorization: Bearer " + login["result"]["token"].get<std::string>() + "' ";
    auto burn = [&](const std::string& asset) {
        return curl("--max-time 60 -X POST" + json + bearer + "-d '{\"asset\":\"" + asset + "\"}' " + api +
                    "minerProvider/burn");
    };
    // The chain start-up has loaded the pool account once a burn over the balance is refused for it.
    ASSERT_TRUE(eventually([&] { return burn("10").find("Exceeded the maximum") != std::string::npos; }))
        << service.output();

    world.node.fault_next_pushes(test::PushFault::accept);       // the burn
    world.node.fault_next_pushes(test::PushFault::answer_late);  // the redemption: accepted, answer held
    std::thread request([&] { (void)burn("3"); });
    ASSERT_TRUE(eventually([&] { return !pushed("redemption").empty(); })) << service.output();
    service.stop();  // SIGKILL
    request.join();

    const std::string redemption = pushed("redemption").at(0).transaction_id;
    start();
    EXPECT_EQ(db::Query<models::BurnEntity>(db()).count().value(), 1);
    EXPECT_EQ(db::Query<models::StakeEntity>(db()).count().value(), 0);
    const std::string log = read_file(service.root() / "logs/info.log");
    const auto named = log.find(redemption);
    ASSERT_NE(named, std::string::npos) << log;
    const std::string line = log.substr(log.rfind('\n', named) + 1, log.find('\n', named) - log.rfind('\n', named));
    EXPECT_NE(line.find("chain push"), std::string::npos) << line;
    EXPECT_NE(line.find("redemption"), std::string::npos) << line;
    EXPECT_NE(line.find(kPoolAccount), std::string::npos) << line;
}

TEST_F(OutageEndToEnd, MinerWhoseStorageStopsAnsweringIsInactiveUntilItComesBack) {
    ObjstoreDouble storage;
    ASSERT_TRUE(storage.running());
    const int64_t miner = add_storage_miner(db(), storage.base_url(), "inactive");
    auto status = [&] { return db::Query<models::MinerEntity>(db()).where_eq("id", miner).first().value().status; };

    start();
    ASSERT_TRUE(eventually([&] { return status() == "active"; })) << service.output();
    storage.configure({{"probe_hang", true}});  // takes the probe and never answers
    ASSERT_TRUE(eventually([&] { return status() == "inactive"; })) << service.output();
    storage.configure({{"probe_hang", false}});
    ASSERT_TRUE(eventually([&] { return status() == "active"; })) << service.output();
    EXPECT_FALSE(wait_for_ping(port, "--http1.1").empty());
}

}  // namespace
}  // namespace jox::testing
