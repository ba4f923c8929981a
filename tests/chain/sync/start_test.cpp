// The chain start-up end to end: gateway, key, chain-account object and the five loops writing the
// mirror tables; a second start-up (key upload) replaces the loops; an unreachable gateway starts nothing.
#include <thread>

#include <gtest/gtest.h>

#include "chain/account_slot.hpp"
#include "chain/sync/init_chain.hpp"
#include "chain/sync/sync_rig.hpp"
#include "config/pool_config.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "frame/log_writer.hpp"
#include "frame/queues.hpp"
#include "jobs/apply_jobs.hpp"
#include "jobs/challenge_workers.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::chain::sync {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Short periods so that a test sees the loops work without waiting real minutes.
LoopTiming quick_loops() {
    // Only the periods are set; anything else in the timing keeps its default.
    LoopTiming timing;
    timing.periods = LoopPeriods{50ms, 50ms, 50ms, 50ms, 50ms};
    return timing;
}

// Adds to the sync rig what a start-up needs: a challenge queue and a publish callback that
// records the latest account and counts the calls. The options point back into this object,
// through the captured pointer and the queue's address, so the rig must outlive the starter. The
// tests ensure that by declaring the rig first.
struct StartRig : SyncRig {
    std::shared_ptr<const AccountInfo> published;
    std::mutex published_mutex;
    int publications = 0;

    StartOptions options(LoopTiming timing = quick_loops()) {
        StartOptions o;
        // The dependencies carry the path of the configuration file, not its content, so a test
        // may rewrite the file after this call and the next start-up reads the new text.
        o.deps = deps();
        o.timing = timing;
        o.queue = &queue;
        o.memo_host = "10.1.2.3";
        o.publish = [this](std::shared_ptr<const AccountInfo> account) {
            std::lock_guard lock(published_mutex);
            published = std::move(account);
            ++publications;
        };
        return o;
    }
    // Members are initialized in the order they are declared, and the challenge queue is built
    // from this one, so it has to stay above it.
    frame::BoundedQueue<std::string> raw{1024};
    ChallengeQueue queue{raw};
};

// Polls until `ready` holds; the bound (half a minute) only turns a loop that never runs into a failure,
// and leaves room for a slow, loaded machine.
template <class Ready>
bool eventually(Ready&& ready) {
    // 30000 rounds with a sleep of 1 ms each come to at least 30 seconds, plus the time the checks
    // themselves take.
    for (int i = 0; i < 30000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last check, so that a condition which came true during the final sleep still counts.
    return ready();
}

TEST(ChainStart, NothingStartsBeforeThePoolIsRegistered) {
    StartRig rig;
    ChainStarter starter(rig.options());
    // Having no pool yet is a normal state and not an error: the start-up reports success, but
    // asks no gateway, publishes no account and leaves no server behind.
    EXPECT_TRUE(starter.start().ok());
    EXPECT_EQ(starter.server(), nullptr);
    EXPECT_TRUE(rig.gateway->paths().empty());
    EXPECT_EQ(rig.publications, 0);
}

TEST(ChainStart, ABillOnTheIndexerShowsUpAfterOneBillPeriod) {
    StartRig rig;
    rig.register_pool();
    rig.add_bill("15");
    rig.indexer.set_field("find_bill", SortedJson::array({indexer_bill("15", "600", "400", 1234)}));
    ChainStarter starter(rig.options());
    ASSERT_TRUE(starter.start().ok());
    auto server = starter.server();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->quv_acct->account_name, kPoolAccount);
    EXPECT_EQ(server->gateway_cli.search_api, rig.indexer.url());
    EXPECT_EQ(rig.publications, 1);
    // The pointers are compared, not the contents: the services must share the very object the
    // server holds.
    EXPECT_EQ(rig.published, server->quv_acct);

    // The row exists from add_bill on, so finding it proves nothing. The wait is for the asset 600
    // + 400 = 1000, which the bill loop has to compute. A read that fails while the loops are
    // writing counts as not ready yet.
    ASSERT_TRUE(eventually([&] {
        auto bill = db::Query<models::BillEntity>(rig.db()).where_eq("bill_id", "15").first();
        return bill && bill->asset == "1000";
    }));
    auto bill = db::Query<models::BillEntity>(rig.db()).where_eq("bill_id", "15").first().value();
    EXPECT_EQ(bill.current_price, "1234");
    // Every loop runs: the maker row and the chain snapshot appear too.
    EXPECT_TRUE(eventually([&] { return db::Query<models::StakeMarkerEntity>(rig.db()).count().value() == 1; }));
    EXPECT_TRUE(eventually([&] { return db::Query<models::ChainInfo>(rig.db()).count().value() == 1; }));
    // The signing key works: the node accepts a push signed through the published object.
    auto pushed = rig.published->ans_challenge(42, "abcdef");
    // This has to be an assertion that ends the test, since the next line reads the value.
    ASSERT_TRUE(pushed.ok()) << pushed.message();
    EXPECT_FALSE(pushed->empty());
    starter.stop();
}

TEST(ChainStart, ASecondStartUpLeavesOneSetOfLoops) {
    StartRig rig;
    rig.register_pool();
    ChainStarter starter(rig.options());
    ASSERT_TRUE(starter.start().ok());
    auto first = starter.server();
    // Waits for a finished run, so that the second start-up meets loops that are really at work
    // and not just created.
    ASSERT_TRUE(eventually([&] { return first->loop(LoopKind::bill).runs() > 0; }));

    ASSERT_TRUE(starter.start().ok());  // the key upload's start-up while the loops run
    auto second = starter.server();
    // The first server is held on to after its replacement, so that its loops can still be
    // inspected below.
    ASSERT_NE(first, second);
    for (auto kind :
         {LoopKind::maker, LoopKind::bill, LoopKind::selling_order, LoopKind::challenge, LoopKind::chain_info}) {
        EXPECT_FALSE(first->loop(kind).running());
        EXPECT_TRUE(second->loop(kind).running());
    }
    // The count is taken once the old loop is known to have stopped. The new loop then gets at
    // least three runs, time enough for an old loop that was still alive to give itself away by a
    // higher count.
    const auto old_runs = first->loop(LoopKind::bill).runs();
    ASSERT_TRUE(eventually([&] { return second->loop(LoopKind::bill).runs() > 2; }));
    EXPECT_EQ(first->loop(LoopKind::bill).runs(), old_runs);
    EXPECT_EQ(rig.publications, 2);
    // The last publication wins: the services now hold the second account, which is a new object
    // and not the first one reused.
    EXPECT_EQ(rig.published, second->quv_acct);
    EXPECT_NE(first->quv_acct, second->quv_acct);
    starter.stop();
}

TEST(ChainStart, GatewayDownTenAttemptsThenNoLoops) {
    StartRig rig;
    rig.register_pool();
    // Far more failures than the start-up makes attempts, so the number of requests below is set
    // by its own limit.
    rig.gateway->fail_next(100, test::HttpReply{503, "text/plain", "unavailable", {}});
    ChainStarter starter(rig.options());
    ::testing::internal::CaptureStdout();
    auto started = starter.start();
    jox::log::flush_logs();  // printed lines are written by the log writer
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(started.ok());
    EXPECT_EQ(rig.gateway->paths().size(), 10u);
    // There is a pause between attempts but none after the last, so ten attempts make nine pauses.
    EXPECT_EQ(rig.pauses(), 9);
    // The lines count from 0 and announce a coming retry. Nine retries give the numbers 0 to 8,
    // and the tenth failure prints no line because nothing follows it.
    EXPECT_NE(out.find("retry connect url: " + rig.gateway->url() + "/gateway,retry: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find(",retry: 8\n"), std::string::npos);
    EXPECT_EQ(out.find(",retry: 9\n"), std::string::npos);
    EXPECT_EQ(starter.server(), nullptr);
    EXPECT_EQ(rig.publications, 0);
}

// An empty address is named as such, never asked ten times.
TEST(ChainStart, AnEmptyGatewayIsNamedWithoutAsking) {
    StartRig rig;
    rig.register_pool();
    auto config = SortedJson::parse(jox::testing::read_file(rig.config_path));
    config["chainConfig"]["gateway"] = "";
    rig.dir.write("config.json", config.dump(2));
    ChainStarter starter(rig.options());
    ::testing::internal::CaptureStdout();
    auto started = starter.start();
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.message(), "chainConfig.gateway is empty in config.json");
    EXPECT_EQ(out.find("retry connect url"), std::string::npos) << out;
    // No pause and no retry line: the empty setting is refused before the attempt loop, where
    // waiting could not help.
    EXPECT_EQ(rig.pauses(), 0);
    EXPECT_EQ(starter.server(), nullptr);
    EXPECT_EQ(rig.publications, 0);
}

TEST(ChainStart, GatewayThatRecoversAfterTwoFailures) {
    StartRig rig;
    rig.register_pool();
    // These failures arrive with status 200 and a body that is not JSON, so an answer that cannot
    // be decoded must be retried like a refused request.
    rig.gateway->fail_next(2, test::HttpReply{200, "application/json", "not json", {}});
    ChainStarter starter(rig.options());
    ASSERT_TRUE(starter.start().ok());
    // Two failed attempts and one good one make three requests, with a pause after each failure.
    EXPECT_EQ(rig.gateway->paths().size(), 3u);
    EXPECT_EQ(rig.pauses(), 2);
    EXPECT_NE(starter.server(), nullptr);
    starter.stop();
}

TEST(ChainStart, AKeyThatDoesNotDecryptKeepsTheRunningLoops) {
    StartRig rig;
    rig.register_pool();
    ChainStarter starter(rig.options());
    ASSERT_TRUE(starter.start().ok());
    auto first = starter.server();
    // The key file stays as it was and only its password changes. The next start-up reads the
    // password file afresh and cannot open the key.
    rig.dir.write("keystore/password", "not-the-passphrase-9271\n");
    ::testing::internal::CaptureStdout();
    auto again = starter.start();
    jox::log::flush_logs();  // printed lines are written by the log writer
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(again.ok());
    EXPECT_NE(out.find("Get Private Key From KeyJson error"), std::string::npos) << out;
    // The error may name the failed step, but the passphrase itself must not appear in the log.
    EXPECT_EQ(out.find("not-the-passphrase-9271"), std::string::npos) << out;
    // The key is loaded before the old server is given up. A failed start-up thus leaves the same
    // server with its loops running, and publishes nothing new.
    EXPECT_EQ(starter.server(), first);
    EXPECT_TRUE(first->loop(LoopKind::maker).running());
    EXPECT_EQ(rig.publications, 1);
    starter.stop();
}

TEST(ChainStart, ConfiguredEndpointsWhenTheGatewaySaysSlashOneDotOne) {
    StartRig rig;
    rig.register_pool();
    test::GatewayDouble gateway(test::GatewayEndpoints{"http://198.51.100.1:1", "/1.1", "http://198.51.100.1:1", "x"});
    rig.write_config(gateway.url() + "/gateway");
    // The configured node: the stand-in's host and port.
    SortedJson config = SortedJson::parse(jox::testing::read_file(rig.config_path));
    // The port follows the last colon; the first one belongs to the scheme.
    auto port = std::stoi(rig.node.url().substr(rig.node.url().rfind(':') + 1));
    config["chainConfig"]["port"] = port;
    rig.dir.write("config.json", config.dump());
    ChainStarter starter(rig.options());
    ASSERT_TRUE(starter.start().ok());
    auto server = starter.server();
    EXPECT_EQ(server->gateway_cli.search_api, rig.indexer.url());
    EXPECT_EQ(server->gateway_cli.hostname, "http://127.0.0.1");
    EXPECT_EQ(server->gateway_cli.port, port);
    EXPECT_EQ(server->gateway_cli.info_api, rig.node.url() + "/v1/chain");
    // The push succeeds only if the client was built from the configured host and port, so this
    // checks the endpoints in use and not just the fields.
    auto pushed = server->quv_acct->ans_challenge(42, "abcdef");
    ASSERT_TRUE(pushed.ok()) << pushed.message();
    EXPECT_FALSE(pushed->empty());
    starter.stop();
}

// The whole challenge path: the challenge loop queues the order, a worker answers the chain's open
// challenge with the daemon's hash through the published chain-account object.
TEST(ChainStart, AChallengeOnTheNodeIsAnsweredThroughTheLoopAndTheWorkers) {
    StartRig rig;
    rig.register_pool();
    rig.add_bill("15");
    // The chain knows the order by the number 42 and the daemon by "zov-42". This row links the
    // two, and without it the answer could not carry the daemon's id.
    rig.add_selling_order("42", "15", 1, "zov-42");
    proto::GetMerkleHashResponse hash;
    hash.set_hash("q83v");  // the bytes ab cd ef
    rig.daemon.set_reply("GetMerkleHash", hash);
    rig.node.set_table("quv.token", "quchallenge", {{42, challenge_row(42, 3, "2024-01-02T00:00:00", "n1#cidA#7#2")}});

    auto slot = std::make_shared<AccountSlot>();
    StartOptions options = rig.options();
    // This replaces the rig's own callback, so the rig's published pointer and counter stay
    // untouched in this test.
    options.publish = [slot](std::shared_ptr<const AccountInfo> account) { slot->replace(std::move(account)); };
    ChainStarter starter(std::move(options));
    // The task gets a function that reads the slot, not an account. The workers can therefore
    // start before the chain does, and find the account once it has been published.
    jobs::ChallengeWorkers workers(rig.queue, jobs::challenge_task(rig.deps(), [slot] { return slot->read(); }));
    workers.start();
    ASSERT_TRUE(starter.start().ok());
    ASSERT_TRUE(eventually([&] {
        auto answers = db::Query<models::ChallengeRespEntity>(rig.db()).where_eq("state", "success").count();
        return answers && *answers > 0;
    }));
    // The loops stop first because they feed the queue; after that no new orders arrive while the
    // workers shut down.
    starter.stop();
    workers.stop();
    auto answer = db::Query<models::ChallengeRespEntity>(rig.db()).first().value();
    EXPECT_EQ(answer.reply_hash, "abcdef");
    EXPECT_EQ(answer.f_order_id, "zov-42");
    auto pushed = rig.node.pushed();
    // The loop may have come round more than once by now, so the test asks for at least one push
    // and looks at the first.
    ASSERT_FALSE(pushed.empty());
    EXPECT_EQ(pushed[0].name, "anschallenge");
    EXPECT_EQ(pushed[0].actor, kPoolAccount);
}

// The process's start-up as start-up wires it: the chain start-up built from the service's database,
// configuration reader, daemon and settings; the new chain-account object goes into the services' slot.
TEST(ProcessChainStart, InitChainPublishesTheAccountAndRunsTheLoops) {
    SyncRig rig;
    rig.register_pool();
    frame::WorkQueues queues;
    service::Services services;
    services.database = &rig.db();
    services.read_config = [path = rig.config_path] { return config::parse_cfg_config(path); };
    services.queues = &queues;
    services.daemon = std::make_shared<const storage::DaemonClient>(rig.daemon.address());
    services.settings.memo_host = "10.1.2.3";
    // The job set is built from the services, so the database, configuration reader, queues and
    // daemon are filled in beforehand.
    jobs::JobSet tasks(services);

    EXPECT_TRUE(services.account()->empty());
    ASSERT_TRUE(tasks.start_chain().ok());
    auto server = tasks.chain_starter().server();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(services.account(), server->quv_acct);
    EXPECT_EQ(services.account()->account_name, kPoolAccount);
    // No short periods are set here, so the test checks that the loop is running and does not wait
    // for a run.
    EXPECT_TRUE(server->loop(LoopKind::chain_info).running());
    tasks.chain_starter().stop();
    EXPECT_FALSE(server->loop(LoopKind::chain_info).running());
}

}  // namespace
}  // namespace jox::chain::sync
