#include "chain/sync/challenge_sync.hpp"

#include <cstdio>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "chain/node_error.hpp"
#include "chain/sync/nonce_parts.hpp"
#include "chain/sync/pending_push.hpp"
#include "chain/sync/read_retry.hpp"
#include "db/query.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "frame/utils.hpp"
#include "models/chain_tables.hpp"

namespace jox::chain::sync {
namespace {

using models::ArbitrationCutMerkleEntity;
using models::ArbitrationEntity;
using models::ChallengeEntity;
using models::ChallengeRespEntity;
using models::FindSellingOrder;
using models::MerkleEntity;

constexpr std::string_view kSuccess = "success";
constexpr std::string_view kFailed = "failed";

// A push succeeded when it gave a transaction id. One whose fate is unknown keeps its transaction id
// (its row says "unknown" until a later visit settles it); any other failure keeps its error text
// (possibly empty) as the fault, and only the node's certain refusal calls for arbitration.
struct PushOutcome {
    std::string transaction_id;
    std::string fault;
    bool unknown = false;
    bool refused = false;

    bool ok() const { return !transaction_id.empty() && !unknown; }
    std::string_view state() const { return ok() ? kSuccess : unknown ? kPushUnknown : kFailed; }
};

PushOutcome outcome_of(const Result<std::string>& pushed) {
    if (pushed) return {*pushed, ""};
    if (node_fault(pushed.error()) == NodeFault::answer_lost)
        return {pushed.error().subject_id, pushed.message(), true, false};
    return {"", pushed.message(), false, is_refusal(pushed.error())};
}

// Marks a row of an unknown push as what it turned out to be.
template <class Entity>
void record_fate(db::Database& db, int64_t row_id, PushFate fate, std::string_view landed_state) {
    if (fate == PushFate::unknown) return;
    const bool landed = fate == PushFate::landed;
    auto updated = db::Query<Entity>(db)
                       .where_eq("id", row_id)
                       .update_columns({{"state", std::string(landed ? landed_state : kPushExpired)},
                                        {"fault", std::string(landed ? "" : kExpiredFault)}});
    if (!updated) log::error("Failed to record the fate of a push", {{"error", updated.message()}});
}

// The newest row of an unknown push that the query selects, if any.
template <class Entity>
std::optional<Entity> pending_row(db::Query<Entity> query) {
    auto rows = query.where_eq("state", std::string(kPushUnknown)).order_by("id", true).limit(1).find();
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
}

ChallengeEntity mirror_row(const OrderChallenge& c) {
    ChallengeEntity row;
    row.order_id = c.order_id;
    row.pre_merkle_root = c.pre_merkle_root;
    row.pre_data_block_count = c.pre_data_block_count;
    row.merkle_root = c.merkle_root;
    row.data_block_count = c.data_block_count;
    row.merkle_submitter = c.merkle_submitter;
    row.data_id = c.data_id;
    row.hash_data = c.hash_data;
    row.challenge_times = c.challenge_times;
    row.nonce = c.nonce;
    row.state = c.state;
    row.user_lock = c.user_lock.quantity + c.user_lock.contract;
    row.miner_pay = c.miner_pay.quantity + c.miner_pay.contract;
    row.challenge_date = c.challenge_date;
    row.challenger = c.challenger;
    return row;
}

// One mirror row per challenge: the order and the challenge date together name it.
void mirror_challenge(db::Database& db, const OrderChallenge& c) {
    ChallengeEntity row = mirror_row(c);
    auto same = [&] {
        db::Query<ChallengeEntity> q(db);
        q.where_eq("order_id", c.order_id).where_eq("challenge_date", c.challenge_date);
        return q;
    };
    auto existing = same().count();
    if (existing && *existing > 0) {
        auto updated = same().update(row);
        if (!updated) log::error("Failed to change ChallengeEntity" + updated.message());
        return;
    }
    (void)db::create(db, row);  // the next visit tries again
}

// The last stored selling-order row of the order, if any.
std::optional<FindSellingOrder> stored_order(db::Database& db, int64_t order_id) {
    auto rows = db::Query<FindSellingOrder>(db)
                    .select({"id", "zov_id", "bill_id"})
                    .where_eq("order_id", std::to_string(order_id))
                    .order_by("id", true)
                    .limit(1)
                    .find();
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
}

// The daemon's id of the order: the stored one, else the daemon's answer; nothing when the daemon
// cannot be reached.
std::optional<std::string> daemon_id_of(const TaskDeps& deps, const std::optional<FindSellingOrder>& stored,
                                        int64_t order_id) {
    if (stored && !stored->zov_id.empty()) return stored->zov_id;
    if (!deps.daemon) return std::nullopt;
    auto id = deps.daemon->get_id(std::to_string(order_id));
    if (!id || id->empty()) return std::nullopt;
    return *id;
}

int64_t count_merkle(db::Database& db, int64_t order_id, std::string_view state, const std::string& root) {
    auto n = db::Query<MerkleEntity>(db)
                 .where_eq("order_id", order_id)
                 .where_eq("state", std::string(state))
                 .where_eq("merkle_root", root)
                 .count();
    return n ? *n : kFailureLimit;  // unreadable: treat as done, try again on the next visit
}

// A merkle push of the order whose fate is unknown: settled first (landed when the chain's challenge
// holds its root); true while it may still land, so that nothing new is signed.
bool merkle_push_pending(db::Database& db, const AccountInfo& account, const OrderChallenge& c, Seconds read_at) {
    auto pending = pending_row(db::Query<MerkleEntity>(db).where_eq("order_id", c.order_id));
    if (!pending) return false;
    const PushFate fate = settle_pending_push(account, pending->transaction_id, pending->created_at, read_at,
                                              pending->merkle_root == c.merkle_root);
    record_fate<MerkleEntity>(db, pending->id, fate, kSuccess);
    return fate != PushFate::not_landed;
}

void submit_merkle(const TaskDeps& deps, const AccountInfo& account, const OrderChallenge& c,
                   const std::string& daemon_id, Seconds read_at) {
    db::Database& db = *deps.db;
    if (merkle_push_pending(db, account, c, read_at)) return;
    if (count_merkle(db, c.order_id, kSuccess, c.merkle_root) > 0) return;
    if (count_merkle(db, c.order_id, kFailed, c.merkle_root) >= kFailureLimit) return;
    auto merkle = deps.daemon->get_merkle(daemon_id);
    if (!merkle) {
        log::error("No merkle root from the storage daemon",
                   {{"order_id", std::to_string(c.order_id)}, {"error", merkle.message()}});
        return;  // nothing is pushed without the daemon's root
    }
    auto pushed = outcome_of(account.add_merkle(c.order_id, merkle->root_hex, merkle->block_count));
    MerkleEntity row;
    row.sender = account.account_name;
    row.order_id = c.order_id;
    row.merkle_root = merkle->root_hex;
    row.data_block_count = merkle->block_count;
    row.transaction_id = pushed.transaction_id;
    row.state = std::string(pushed.state());
    row.fault = pushed.fault;
    row.version = merkle->version;
    if (auto created = db::create(db, row); !created) log::error("OrderMerkle creation failed" + created.message());
}

int64_t failed_answers(db::Database& db, int64_t order_id) {
    auto n = db::Query<ChallengeRespEntity>(db)
                 .where_eq("order_id", order_id)
                 .where_eq("state", std::string(kFailed))
                 .count();
    return n ? *n : kFailureLimit;
}

ChallengeRespEntity answer_row(const AccountInfo& account, const ChallengeAnswer& c, const NonceParts& nonce,
                               const std::string& reply_hash, const PushOutcome& pushed) {
    ChallengeRespEntity row;
    row.order_id = static_cast<int64_t>(c.order_id);
    row.sender = account.account_name;
    row.transaction_id = pushed.transaction_id;
    row.reply_hash = reply_hash;
    row.state = std::string(pushed.state());
    row.fault = pushed.fault;
    row.bill_id = c.bill_id;
    row.f_order_id = c.daemon_id;
    row.cid = nonce.cid;
    row.nonce = nonce.nonce;
    row.idx = nonce.idx;
    row.hash_data = c.hash_data;
    row.challenge_date = c.challenge_date;
    row.challenger = c.challenger;
    row.data_id = c.data_id;
    row.pre_merkle_root = c.pre_merkle_root;
    row.merkle_root = c.merkle_root;
    row.nonce_user = c.nonce;
    row.version = nonce.version;
    return row;
}

void request_arbitration(const TaskDeps& deps, const AccountInfo& account, const ChallengeAnswer& c,
                         const NonceParts& nonce) {
    // With a content id the proof is for the part index; without one, for the challenged data block.
    const bool by_part = !nonce.cid.empty();
    const int64_t data_id = by_part ? nonce.idx : c.data_id;
    auto proof = deps.daemon->get_merkle_proof(nonce.cid, data_id, c.daemon_id, nonce.version);
    if (!proof) {
        log::error("No merkle proof from the storage daemon",
                   {{"order_id", std::to_string(c.order_id)}, {"error", proof.message()}});
        return;  // no invented proof goes to the chain
    }
    auto arbitrated = account.arbitration(static_cast<int64_t>(c.order_id), proof->data_hex, proof->proofs);
    PushOutcome pushed = outcome_of(arbitrated);
    log::print_line(fmt::format("Arbitration TransactionIDArb is {}", pushed.transaction_id));
    log::print_line(fmt::format("Arbitration errArb is {}", pushed.fault));

    ArbitrationEntity row;
    row.order_id = static_cast<int64_t>(c.order_id);
    row.sender = account.account_name;
    row.transaction_id = pushed.transaction_id;
    row.data = proof->data_hex;
    row.state = std::string(pushed.state());
    row.fault = pushed.fault;
    row.f_order_id = c.daemon_id;
    row.cid = nonce.cid;
    row.data_id = data_id;
    row.hash_data = c.hash_data;
    row.challenge_date = c.challenge_date;
    row.challenger = c.challenger;
    row.pre_merkle_root = c.pre_merkle_root;
    row.merkle_root = c.merkle_root;
    row.nonce_user = c.nonce;
    row.version = nonce.version;
    if (!db::create(*deps.db, row)) return;
    for (const auto& entry : proof->proofs) {
        ArbitrationCutMerkleEntity cut;
        cut.cut_merkle = entry;
        cut.arbitration_id = row.id;
        (void)db::create(*deps.db, cut);
    }
}

// Failed merkle submissions per order id, in one query.
Result<std::map<int64_t, int64_t>> failed_merkle_counts(db::Database& db) {
    db::Query<MerkleEntity> query(db);
    query.where_eq("state", std::string(kFailed)).group(query.col("order_id"));
    auto rows = query.values(query.col("order_id") + ", COUNT(*)");
    if (!rows) return rows.error();
    std::map<int64_t, int64_t> counts;
    for (const auto& cells : *rows) {
        int64_t order_id = 0, n = 0;
        if (cells.size() == 2 && db::value_as_int(cells[0], order_id) && db::value_as_int(cells[1], n))
            counts[order_id] = n;
    }
    return counts;
}

}  // namespace

bool is_zero_root(std::string_view root) {
    return root.size() == 64 && root.find_first_not_of('0') == std::string_view::npos;
}

void update_challenge(const TaskDeps& deps, ChallengeQueue& queue) {
    log::info("Start to get order challenge....");
    db::Database& db = *deps.db;
    if (!pool_registered(db)) return;
    auto orders = db::Query<FindSellingOrder>(db)
                      .select({"id", "order_id"})
                      .where_in("state", {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{6}})
                      .order_by("id")
                      .find();
    if (!orders) {
        log::error("Failed to read the selling orders", {{"error", orders.message()}});
        return;
    }
    auto failures = failed_merkle_counts(db);
    if (!failures) {
        log::error("Failed to count the failed merkle roots", {{"error", failures.message()}});
        return;
    }
    for (const auto& order : *orders) {
        const auto& text = order.order_id;
        auto order_id = frame::parse_decimal_int(text, frame::SignRule::minus_only);
        if (!order_id) continue;  // not a chain order id
        auto failed = failures->find(*order_id);
        if (failed == failures->end() || failed->second < kFailureLimit) queue.offer(text);
    }
}

// An answer to this challenge whose fate is unknown: settled first (the chain still asks for an answer,
// so it has not landed unless a send of it is now answered); true while it may still land.
bool answer_pending(db::Database& db, const AccountInfo& account, const OrderChallenge& c, Seconds read_at) {
    auto pending = pending_row(db::Query<ChallengeRespEntity>(db)
                                   .where_eq("order_id", c.order_id)
                                   .where_eq("challenge_date", c.challenge_date));
    if (!pending) return false;
    const PushFate fate = settle_pending_push(account, pending->transaction_id, pending->created_at, read_at, false);
    record_fate<ChallengeRespEntity>(db, pending->id, fate, kSuccess);
    return fate != PushFate::not_landed;
}

void run_challenge_task(const TaskDeps& deps, const AccountInfo& account, const std::string& order_id) {
    db::Database& db = *deps.db;
    const Seconds read_at = system_now();  // the challenges below are the chain's state from this moment on
    auto challenges = account.get_challenge(order_id);
    if (!challenges) {
        log::print_line(
            fmt::format("5 get order id failed account:[{}], error: {}", account.account_name, challenges.message()));
        deps.pause(kRetryPause);
        return;
    }
    std::string bill_id;  // kept from the previous challenge when the order has no stored row
    for (const OrderChallenge& c : *challenges) {
        mirror_challenge(db, c);
        auto stored = stored_order(db, c.order_id);
        auto daemon_id = daemon_id_of(deps, stored, c.order_id);
        if (!daemon_id) continue;
        if (c.state == kChallengeWantsMerkle && !is_zero_root(c.pre_merkle_root))
            submit_merkle(deps, account, c, *daemon_id, read_at);
        if (c.state != kChallengeWantsAnswer) continue;
        if (failed_answers(db, c.order_id) >= kFailureLimit) continue;
        if (answer_pending(db, account, c, read_at)) continue;
        if (stored) bill_id = stored->bill_id;
        answer_challenge(
            deps, account,
            ChallengeAnswer{static_cast<uint64_t>(c.order_id), c.data_id, c.nonce, *daemon_id, bill_id, c.hash_data,
                            c.challenge_date, c.challenger, c.pre_merkle_root, c.merkle_root});
    }
}

void answer_challenge(const TaskDeps& deps, const AccountInfo& account, const ChallengeAnswer& c) {
    NonceParts nonce = split_nonce(c.nonce);
    if (!nonce.idx_text.empty()) log::print_line(fmt::format("part_id is {}", nonce.idx_text));
    auto hash = deps.daemon->get_merkle_hash(c.daemon_id, nonce.cid, nonce.nonce, nonce.idx);
    if (!hash) {
        log::error("No challenge hash from the storage daemon",
                   {{"order_id", std::to_string(c.order_id)}, {"error", hash.message()}});
        return;  // nothing is pushed without the daemon's hash; the next visit tries again
    }
    PushOutcome pushed = outcome_of(account.ans_challenge(c.order_id, *hash));
    log::print_line(fmt::format("TransactionID is {}", pushed.transaction_id));
    ChallengeRespEntity row = answer_row(account, c, nonce, *hash, pushed);
    (void)db::create(*deps.db, row);
    if (pushed.unknown) {
        log::error("challenge answer pushed, fate unknown: it may have gone through",
                   {{"order_id", std::to_string(c.order_id)}, {"transaction_id", pushed.transaction_id}});
        return;  // the next visit sends it again or learns its fate before anything new is signed
    }
    // Arbitration follows only the node's certain refusal of the answer.
    if (pushed.refused) request_arbitration(deps, account, c, nonce);
}

}  // namespace jox::chain::sync
