// Challenge handling against the node and daemon stand-ins: the mirror, merkle submission, answers,
// arbitration, and nothing pushed when the daemon cannot help.
#include <set>

#include <gtest/gtest.h>

#include "chain/sync/challenge_sync.hpp"
#include "chain/sync/sync_rig.hpp"
#include "db/query.hpp"
#include "frame/bounded_queue.hpp"
#include "frame/json.hpp"
#include "jobs/challenge_workers.hpp"
#include "jobs/manual_clock.hpp"
#include "models/chain_tables.hpp"

namespace jox::chain::sync {
namespace {

using namespace testing;

// Base64 of the bytes 0xab 0xcd 0xef: the daemon's hash, sent to the chain as "abcdef".
constexpr const char* kDaemonHashBase64 = "q83v";

// Sets up order 42 on bill 15 with the daemon id "zov-42", plus fixed daemon replies for the
// answer hash, the merkle root and the proof. A test then only has to put a challenge in the
// chain's table and run the task. Tests that need a failure change the daemon or the node after
// construction.
struct ChallengeRig : SyncRig {
    ChallengeRig() {
        register_pool();
        add_bill("15");
        add_selling_order("42", "15", 1, "zov-42");
        proto::GetMerkleHashResponse hash;
        hash.set_hash(kDaemonHashBase64);
        daemon.set_reply("GetMerkleHash", hash);
        proto::GetMerkleReply merkle;
        // Raw bytes from the daemon are stored as hex: 0x12 0x34 becomes merkle_root "1234", and
        // totalblocks becomes data_block_count.
        merkle.mutable_root()->set_normalroot(std::string("\x12\x34", 2));
        merkle.mutable_root()->set_totalblocks(8);
        merkle.mutable_root()->set_version(2);
        daemon.set_reply("GetMerkle", merkle);
        proto::MerkleProofResp proof;
        // The data bytes become "0102" in the arbitration row, and each proof entry becomes a cut
        // row of its own, "aa" and then "bb".
        proof.set_data(std::string("\x01\x02", 2));
        proof.add_proofs(std::string("\xaa", 1));
        proof.add_proofs(std::string("\xbb", 1));
        daemon.set_reply("GetMerkleProof", proof);
    }
    // The row is keyed by its own order id. A later call for the same order takes the place of the
    // earlier row, which is how tests change a challenge between two visits.
    void challenge(SortedJson row) {
        node.set_table("quv.token", "quchallenge", {{row["order_id"].get<uint64_t>(), row}});
    }
    // Sorted by id, so index 0 is the oldest row; tests that expect several attempts rely on this.
    template <class Row>
    std::vector<Row> rows() {
        return db::Query<Row>(db()).order_by("id").find().value();
    }
    // The node's error body makes this a definite refusal: the task records "failed" and keeps the
    // message in fault. The faults set with fault_next_pushes differ, as they leave open whether
    // the transaction landed, and the row becomes "unknown".
    void refuse_pushes() {
        node.override_endpoint(
            "push_transaction",
            test::HttpReply{500,
                            "application/json",
                            test::node_error_body(3050003, "eosio_assert_message_exception",
                                                  "eosio_assert_message assertion failure",
                                                  "assertion failure with message: no such challenge"),
                            {}});
    }
};

TEST(ChallengeTask, OpenChallengeIsAnsweredWithTheDaemonsHash) {
    ChallengeRig rig;
    // The nonce field packs four parts separated by '#': "n1#cidA#7#2" gives nonce n1, cid cidA,
    // index 7 and version 2. The daemon is asked with the split parts, while the answer row also
    // keeps the whole string in nonce_user.
    rig.challenge(challenge_row(42, 3, "2024-01-02T00:00:00", "n1#cidA#7#2"));
    run_challenge_task(rig.deps(), *rig.account(), "42");

    auto pushed = rig.node.pushed();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].name, "anschallenge");
    EXPECT_EQ(pushed[0].args.dump().find("abcdef") != std::string::npos, true) << pushed[0].args.dump();
    auto hash_calls = rig.daemon.calls("GetMerkleHash");
    ASSERT_EQ(hash_calls.size(), 1u);
    auto request = hash_calls[0].as<proto::GetMerkleHashRequest>();
    EXPECT_EQ(request.id(), "zov-42");
    EXPECT_EQ(request.cid(), "cidA");
    EXPECT_EQ(request.nonce(), "n1");
    EXPECT_EQ(request.idx(), 7);

    auto answers = rig.rows<models::ChallengeRespEntity>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].state, "success");
    EXPECT_EQ(answers[0].transaction_id, pushed[0].transaction_id);
    EXPECT_EQ(answers[0].reply_hash, "abcdef");
    EXPECT_EQ(answers[0].bill_id, "15");
    EXPECT_EQ(answers[0].f_order_id, "zov-42");
    EXPECT_EQ(answers[0].cid, "cidA");
    EXPECT_EQ(answers[0].nonce, "n1");
    EXPECT_EQ(answers[0].nonce_user, "n1#cidA#7#2");
    EXPECT_EQ(answers[0].idx, 7);
    EXPECT_EQ(answers[0].version, 2);
    // data_id comes from the challenge row and idx from the nonce, so the two may differ, here 5
    // and 7.
    EXPECT_EQ(answers[0].data_id, 5);
    EXPECT_EQ(answers[0].sender, kPoolAccount);

    auto mirror = rig.rows<models::ChallengeEntity>();
    ASSERT_EQ(mirror.size(), 1u);
    EXPECT_EQ(mirror[0].state, 3);
    EXPECT_EQ(mirror[0].user_lock, "1.0000 QUVquv.token");
    EXPECT_EQ(mirror[0].miner_pay, "0.1000 QUVquv.token");
    // An accepted answer ends the matter; arbitration follows only a refused one.
    EXPECT_TRUE(rig.rows<models::ArbitrationEntity>().empty());
}

TEST(ChallengeTask, DaemonDownPushesNothing) {
    ChallengeRig rig;
    // Stopped before the first visit, so neither the hash for the challenge in state 3 nor the
    // root for the one in state 0 can be had. Without them the task writes no answer or merkle row
    // either, so no failed attempt is counted against the order.
    rig.daemon.stop();
    rig.challenge(challenge_row(42, 3, "2024-01-02T00:00:00", "n1#cidA#7#2"));
    run_challenge_task(rig.deps(), *rig.account(), "42");
    // Same order, but a new time and nonce make it another challenge, which is mirrored in a
    // second row instead of overwriting the first.
    rig.challenge(challenge_row(42, 0, "2024-01-03T00:00:00", "n2", "ff00"));
    run_challenge_task(rig.deps(), *rig.account(), "42");

    EXPECT_TRUE(rig.node.pushed().empty());
    EXPECT_TRUE(rig.rows<models::ChallengeRespEntity>().empty());
    EXPECT_TRUE(rig.rows<models::MerkleEntity>().empty());
    EXPECT_EQ(rig.rows<models::ChallengeEntity>().size(), 2u);  // the mirror is still written
}

TEST(ChallengeTask, DaemonWithoutAnIdForTheOrderSkipsTheChallenge) {
    ChallengeRig rig;
    rig.add_selling_order("43", "15", 1);  // no daemon id stored
    // With no stored id the task has to ask the daemon through GetID. That failure ends the visit
    // after a single call, but the mirror row has been written by then.
    rig.daemon.set_behaviour("GetID", test::DaemonBehaviour::fail(::grpc::StatusCode::UNAVAILABLE, "down"));
    rig.challenge(challenge_row(43, 3, "2024-01-02T00:00:00", "n1"));
    run_challenge_task(rig.deps(), *rig.account(), "43");
    EXPECT_EQ(rig.daemon.calls("GetID").size(), 1u);
    EXPECT_TRUE(rig.node.pushed().empty());
    EXPECT_EQ(rig.rows<models::ChallengeEntity>().size(), 1u);
}

TEST(ChallengeTask, MerkleRootSubmittedOnceUnlessThePreviousRootIsZero) {
    ChallengeRig rig;
    rig.challenge(challenge_row(42, 0, "2024-01-02T00:00:00", "n1", std::string(64, '0')));
    run_challenge_task(rig.deps(), *rig.account(), "42");
    // State 0 alone does not lead to a submission: the previous root, the fifth argument of
    // challenge_row, holds this one back.
    EXPECT_TRUE(rig.node.pushed().empty());

    // Order, state, time and nonce are the same as before and only the previous root differs, so
    // the push that follows is due to that alone.
    rig.challenge(challenge_row(42, 0, "2024-01-02T00:00:00", "n1", ""));
    run_challenge_task(rig.deps(), *rig.account(), "42");
    auto pushed = rig.node.pushed();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].name, "addmerkle");
    auto merkle = rig.rows<models::MerkleEntity>();
    ASSERT_EQ(merkle.size(), 1u);
    EXPECT_EQ(merkle[0].merkle_root, "1234");
    EXPECT_EQ(merkle[0].data_block_count, 8);
    EXPECT_EQ(merkle[0].version, 2);
    EXPECT_EQ(merkle[0].state, "success");
    EXPECT_EQ(merkle[0].order_id, 42);
    // The daemon is asked with its own id for the order, while the merkle row is stored under the
    // chain's order id 42.
    EXPECT_EQ(rig.daemon.calls("GetMerkle")[0].as<proto::GetMerkleRequest>().id(), "zov-42");
}

TEST(ChallengeTask, RefusedMerkleRootsStopAfterThreeFailures) {
    ChallengeRig rig;
    rig.refuse_pushes();
    SortedJson row = challenge_row(42, 0, "2024-01-02T00:00:00", "n1", "ff00");
    row["merkle_root"] = "1234";  // the root the daemon computes
    rig.challenge(row);
    // Visits one to three each add a failed row; the fourth finds three failures and adds none, so
    // the count stays at 3.
    for (int i = 0; i < 4; ++i) run_challenge_task(rig.deps(), *rig.account(), "42");
    auto merkle = rig.rows<models::MerkleEntity>();
    ASSERT_EQ(merkle.size(), 3u);
    EXPECT_EQ(merkle[0].state, "failed");
    // A refused push leaves the transaction id empty. An "unknown" row keeps its id, because later
    // visits need it to settle the outcome.
    EXPECT_EQ(merkle[0].transaction_id, "");
    EXPECT_NE(merkle[0].fault.find("no such challenge"), std::string::npos) << merkle[0].fault;
    // The challenge loop no longer queues the order.
    frame::BoundedQueue<std::string> raw(1024);
    ChallengeQueue queue(raw);
    update_challenge(rig.deps(), queue);
    EXPECT_EQ(raw.size(), 0u);
}

TEST(ChallengeTask, RefusedAnswerAsksForArbitrationWithTheProof) {
    struct Case {
        std::string nonce;
        std::string cid;
        int64_t proof_idx;  // index asked of the daemon and recorded as the arbitration's data id
    };
    // With "n1#cidA#7#2" the proof is asked for cidA at index 7. The plain nonce "n1" carries
    // neither part, so the cid stays empty and the index falls back to the challenge's data id, 5.
    for (const Case& c : {Case{"n1#cidA#7#2", "cidA", 7}, Case{"n1", "", 5}}) {
        ChallengeRig rig;
        rig.refuse_pushes();
        rig.challenge(challenge_row(42, 3, "2024-01-02T00:00:00", c.nonce));
        // One visit goes through the whole chain: the answer is pushed and refused, the proof is
        // fetched, and the arbitration is pushed and refused as well. That is why both rows end as
        // "failed".
        run_challenge_task(rig.deps(), *rig.account(), "42");

        auto answers = rig.rows<models::ChallengeRespEntity>();
        ASSERT_EQ(answers.size(), 1u) << c.nonce;
        EXPECT_EQ(answers[0].state, "failed");
        EXPECT_NE(answers[0].fault.find("no such challenge"), std::string::npos);
        auto proof_calls = rig.daemon.calls("GetMerkleProof");
        ASSERT_EQ(proof_calls.size(), 1u);
        auto request = proof_calls[0].as<proto::GetMerkleRequest>();
        EXPECT_EQ(request.cid(), c.cid);
        EXPECT_EQ(request.idx(), c.proof_idx);
        EXPECT_EQ(request.id(), "zov-42");
        auto arbitrations = rig.rows<models::ArbitrationEntity>();
        ASSERT_EQ(arbitrations.size(), 1u);
        EXPECT_EQ(arbitrations[0].data, "0102");
        EXPECT_EQ(arbitrations[0].data_id, c.proof_idx);
        EXPECT_EQ(arbitrations[0].cid, c.cid);
        EXPECT_EQ(arbitrations[0].state, "failed");
        // The proof entries keep the daemon's order through their ids, and each points to its
        // arbitration row through arbitration_id.
        auto cuts = rig.rows<models::ArbitrationCutMerkleEntity>();
        ASSERT_EQ(cuts.size(), 2u);
        EXPECT_EQ(cuts[0].cut_merkle, "aa");
        EXPECT_EQ(cuts[1].cut_merkle, "bb");
        EXPECT_EQ(cuts[0].arbitration_id, arbitrations[0].id);
    }
}

// Ages a row so that the transaction behind it has surely expired.
template <class Row>
void age_row(ChallengeRig& rig, int64_t id) {
    // Moving created_at back 120 seconds replaces a real wait, because the task judges by the
    // row's age whether a lost transaction can still land.
    auto old = db::Timestamp::from_unix_seconds(db::Timestamp::now().unix_seconds() - 120);
    // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
    ASSERT_TRUE(db::Query<Row>(rig.db()).where_eq("id", id).update_columns({{"created_at", old.to_sql()}}).ok());
}

// Equal bodies collapse in the set. A size of 1 after several sends therefore shows that each send
// carried the very same transaction, not a newly signed one.
std::set<std::string> sent_transactions(const ChallengeRig& rig) {
    std::set<std::string> sent;
    for (const auto& body : rig.node.bodies("push_transaction")) sent.insert(body.dump());
    return sent;
}

// An answer that lands but whose answer is lost is kept with its transaction id, never arbitrated; the
// next visit sends the same transaction again (the duplicate refusal settles it) instead of a new answer.
TEST(ChallengeTask, ALostAnswerIsSentAgainNotAnsweredTwiceNorArbitrated) {
    ChallengeRig rig;
    // The faults are used in the order they are set: the first push lands but its reply is lost,
    // and the two retries are turned away as unavailable. The visit thus ends after three sends
    // without knowing the outcome.
    rig.node.fault_next_pushes(test::PushFault::lose_answer);
    rig.node.fault_next_pushes(test::PushFault::unavailable, 2);
    rig.challenge(challenge_row(42, 3, "2024-01-02T00:00:00", "n1#cidA#7#2"));
    auto account = rig.account();  // one chain client across visits, as in the process
    run_challenge_task(rig.deps(), *account, "42");

    auto pushed = rig.node.pushed();
    ASSERT_EQ(pushed.size(), 1u);
    auto answers = rig.rows<models::ChallengeRespEntity>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].state, "unknown");
    EXPECT_EQ(answers[0].transaction_id, pushed[0].transaction_id);
    EXPECT_NE(answers[0].fault.find("may have gone through"), std::string::npos) << answers[0].fault;
    EXPECT_TRUE(rig.rows<models::ArbitrationEntity>().empty());
    // No proof is fetched, since an open outcome is not a refusal. Going to arbitration here would
    // contest an answer that the chain already holds.
    EXPECT_TRUE(rig.daemon.calls("GetMerkleProof").empty());

    run_challenge_task(rig.deps(), *account, "42");
    answers = rig.rows<models::ChallengeRespEntity>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].state, "success");
    EXPECT_EQ(answers[0].transaction_id, pushed[0].transaction_id);
    EXPECT_EQ(rig.node.pushed().size(), 1u);
    // Three sends in the first visit and one in the second make four, yet only one transaction
    // landed.
    EXPECT_EQ(rig.node.pushes_received(), 4);
    EXPECT_EQ(sent_transactions(rig).size(), 1u);
    // Still one hash call after two visits: the second settles the stored answer before it would
    // work out a new one.
    EXPECT_EQ(rig.daemon.calls("GetMerkleHash").size(), 1u);
    EXPECT_TRUE(rig.rows<models::ArbitrationEntity>().empty());
}

// A client that no longer holds the lost answer (the process restarted) signs nothing while the
// transaction may still land; once it has expired and the chain still asks for an answer, it never
// landed, and a new answer is pushed. A send that reached nothing is no refusal: no arbitration.
TEST(ChallengeTask, ALostAnswerNoLongerHeldWaitsForItsExpiryThenIsAnsweredAnew) {
    ChallengeRig rig;
    // All three sends are turned away, so nothing lands. The client cannot tell this from a lost
    // reply, so the row is "unknown" and keeps the transaction id, which is known without any
    // reply from the node.
    rig.node.fault_next_pushes(test::PushFault::unavailable, 3);
    rig.challenge(challenge_row(42, 3, "2024-01-02T00:00:00", "n1"));
    run_challenge_task(rig.deps(), *rig.account(), "42");
    auto answers = rig.rows<models::ChallengeRespEntity>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].state, "unknown");
    EXPECT_FALSE(answers[0].transaction_id.empty());

    run_challenge_task(rig.deps(), *rig.account(), "42");  // a new client: the transaction is not held
    EXPECT_EQ(rig.rows<models::ChallengeRespEntity>().size(), 1u);
    // The count is still 3, so the second visit sent nothing. Signing a new answer now could put
    // two on the chain if the first one landed late.
    EXPECT_EQ(rig.node.pushes_received(), 3);

    // Once aged, the old row is closed as "expired" and stays as a record, while the new answer
    // gets a row and a transaction id of its own.
    age_row<models::ChallengeRespEntity>(rig, answers[0].id);
    run_challenge_task(rig.deps(), *rig.account(), "42");
    answers = rig.rows<models::ChallengeRespEntity>();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].state, "expired");
    EXPECT_EQ(answers[1].state, "success");
    EXPECT_NE(answers[1].transaction_id, answers[0].transaction_id);
    EXPECT_EQ(rig.node.pushed().size(), 1u);
    EXPECT_TRUE(rig.rows<models::ArbitrationEntity>().empty());
}

// A merkle root whose push was lost: the next visit sends it again; one that the chain's challenge now
// holds has landed without any send.
TEST(ChallengeTask, ALostMerkleRootIsSettledBeforeAnyNewPush) {
    struct Case {
        const char* label;
        bool chain_holds_it;
    } cases[] = {{"sent again", false}, {"shown by the chain", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ChallengeRig rig;
        rig.node.fault_next_pushes(test::PushFault::lose_answer);
        // A refusal for too many requests is retried like an unavailable node and does not count
        // as a verdict on the transaction, so the row stays "unknown" after three sends.
        rig.node.fault_next_pushes(test::PushFault::too_many_requests, 2);
        rig.challenge(challenge_row(42, 0, "2024-01-02T00:00:00", "n1", "bb22"));
        auto account = rig.account();
        run_challenge_task(rig.deps(), *account, "42");
        auto roots = rig.rows<models::MerkleEntity>();
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0].state, "unknown");
        ASSERT_EQ(rig.node.pushed().size(), 1u);
        EXPECT_EQ(roots[0].transaction_id, rig.node.pushed()[0].transaction_id);

        // Copying the recorded root into the challenge shows the task a chain that has already
        // applied the push. In the other case the row stays as it was, and only a resend can
        // settle the matter.
        if (c.chain_holds_it) {
            auto row = challenge_row(42, 0, "2024-01-02T00:00:00", "n1", "bb22");
            row["merkle_root"] = roots[0].merkle_root;
            rig.challenge(row);
        }
        run_challenge_task(rig.deps(), *account, "42");
        roots = rig.rows<models::MerkleEntity>();
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0].state, "success");
        EXPECT_EQ(rig.node.pushed().size(), 1u);
        // The first visit makes three sends. Settling by resend adds a fourth; settling by the
        // chain's own row adds none.
        EXPECT_EQ(rig.node.pushes_received(), c.chain_holds_it ? 3 : 4);
        EXPECT_EQ(sent_transactions(rig).size(), 1u);
    }
}

TEST(ChallengeTask, ThreeFailedAnswersLeaveLaterChallengesMirroredOnly) {
    ChallengeRig rig;
    rig.refuse_pushes();
    rig.challenge(challenge_row(42, 3, "2024-01-02T00:00:00", "n1"));
    // The first three visits each add a failed answer and the fourth adds nothing. The mirror
    // stays at one row, because all four visits see the same challenge.
    for (int i = 0; i < 4; ++i) run_challenge_task(rig.deps(), *rig.account(), "42");
    EXPECT_EQ(rig.rows<models::ChallengeRespEntity>().size(), 3u);
    EXPECT_EQ(rig.rows<models::ChallengeEntity>().size(), 1u);
}

TEST(ChallengeTask, MirrorRowsAreKeptApartPerOrder) {
    ChallengeRig rig;
    rig.add_selling_order("43", "15", 1, "zov-43");
    // Both challenges are in the table during both visits, so each run has to pick out the row of
    // its own order, and each mirror row has to carry the state belonging to that order.
    rig.node.set_table("quv.token", "quchallenge",
                       {{42, challenge_row(42, 1, "2024-01-02T00:00:00", "n1")},
                        {43, challenge_row(43, 2, "2024-01-02T00:00:00", "n2")}});
    run_challenge_task(rig.deps(), *rig.account(), "42");
    run_challenge_task(rig.deps(), *rig.account(), "43");
    auto mirror = rig.rows<models::ChallengeEntity>();
    ASSERT_EQ(mirror.size(), 2u);
    EXPECT_EQ(mirror[0].order_id, 42);
    EXPECT_EQ(mirror[0].state, 1);
    EXPECT_EQ(mirror[1].order_id, 43);
    EXPECT_EQ(mirror[1].state, 2);
}

TEST(ChallengeLoop, QueuesLiveOrdersOnceAndWorkersAnswerThem) {
    ChallengeRig rig;
    rig.add_selling_order("44", "15", 4);  // a state without challenge work
    // State 6 still counts as live, like state 1 of order 42. Of the three orders, 42 and 45 are
    // queued and 44 is left out, which gives the size of 2.
    rig.add_selling_order("45", "15", 6);
    frame::BoundedQueue<std::string> raw(1024);
    ChallengeQueue queue(raw);
    update_challenge(rig.deps(), queue);
    update_challenge(rig.deps(), queue);  // still waiting: not queued twice
    EXPECT_EQ(raw.size(), 2u);

    // Only order 42 has a challenge. The worker that takes 45 finds nothing to answer, but its run
    // is still recorded in seen, so there are two runs and one answer row.
    rig.challenge(challenge_row(42, 3, "2024-01-02T00:00:00", "n1"));
    std::vector<std::string> seen;
    std::mutex seen_mutex;
    // The callback uses deps and account by reference on the worker threads, so both are declared
    // before the workers and outlive them.
    auto deps = rig.deps();
    auto account = rig.account();
    jobs::ChallengeWorkers workers(queue, [&](const std::string& order_id) {
        run_challenge_task(deps, *account, order_id);
        // Locked only after the task has run, so the mutex guards the list without forcing the
        // tasks to run one after another.
        std::lock_guard lock(seen_mutex);
        seen.push_back(order_id);
    });
    workers.start();
    EXPECT_TRUE(jox::testing::eventually([&] {
        std::lock_guard lock(seen_mutex);
        return seen.size() == 2;
    }));
    // The workers have to be stopped first, as seen is sorted and compared below without the lock.
    workers.stop();
    // Either worker may finish first, so the order of arrival is not fixed.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"42", "45"}));
    EXPECT_EQ(rig.rows<models::ChallengeRespEntity>().size(), 1u);
}

TEST(ChallengeWorkers, OneOrderIsInOneWorkersHandsAtATime) {
    frame::BoundedQueue<std::string> raw(1024);
    ChallengeQueue queue(raw);
    std::atomic<int> in_hand{0}, most{0}, done{0};
    jobs::ChallengeWorkers workers(queue, [&](const std::string&) {
        int now = ++in_hand;
        int seen = most;
        // Raises most to now without a lock. A failed exchange reloads seen with the current
        // value, so the loop tries again only while now is still the larger; if another thread has
        // stored 3 meanwhile, a thread with now 2 stops.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        // Each handling lasts 20 ms while offers come about every 2 ms, so many offers arrive with
        // the order in hand. Without that overlap a second worker would have no chance to take it,
        // and most would prove nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --in_hand;
        ++done;
    });
    workers.start();
    // The same order offered again and again while it is being handled.
    for (int i = 0; i < 30; ++i) {
        queue.offer("42");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Both conditions are needed: an empty queue alone could still leave a task running.
    EXPECT_TRUE(jox::testing::eventually([&] { return queue.waiting() == 0 && in_hand == 0; }));
    workers.stop();
    EXPECT_EQ(most, 1);
    // How many of the 30 offers are merged depends on timing, so only a lower bound can be
    // checked.
    EXPECT_GE(done, 1);
}

TEST(ChallengeWorkers, AFailingTaskDoesNotEndTheWorker) {
    frame::BoundedQueue<std::string> raw(1024);
    ChallengeQueue queue(raw);
    std::atomic<int> calls{0};
    // The last argument limits this to one worker. The thread that threw on the first order must
    // then be the one that takes the second; with more workers, another could take it and hide a
    // thread that had ended.
    jobs::ChallengeWorkers workers(
        queue,
        [&](const std::string&) {
            ++calls;
            throw std::runtime_error("task failed");
        },
        1);
    workers.start();
    queue.offer("1");
    queue.offer("2");
    EXPECT_TRUE(jox::testing::eventually([&] { return calls == 2; }));
    workers.stop();
    // Checked again after the stop: a failed order is not put back for another try.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace jox::chain::sync
