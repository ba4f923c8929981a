/*
 * Turns each miner request into checks, store calls and one answer. A registration runs its checks
 * in order and stops at the first refusal, and the store is touched last, so a refused miner
 * leaves no row. The store tells a duplicate (false) from a failure (error), and the two get
 * different answers. The reading handlers are more lenient: a failed read is logged and the answer
 * goes out with empty, null or zero parts.
 */
#include "api/manage/miner_registry.hpp"

#include "api/manage/miner_list.hpp"
#include "api/manage/miner_store.hpp"
#include "api/manage/registration_checks.hpp"
#include "chain/account_lookup.hpp"
#include "db/json.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "objstore/bucket_check.hpp"
#include "storage/daemon_client.hpp"
#include "storage/message_json.hpp"
#include "web/paging.hpp"
#include "web/path_id.hpp"

namespace jox::api::manage {
namespace {

constexpr char kActivated[] = "Miner activated successfully";
constexpr char kPeerActivated[] = "Pellam Miner activated successfully";
constexpr char kActivationFailed[] = "Miner activated failed";
constexpr char kMinerExists[] = "Miner already exists";
constexpr char kIncorrectAccount[] = "Incorrect quv account";
constexpr char kConnected[] = "Connect miner successfully";
constexpr char kConnectFailed[] = "Connect miner failed";
constexpr char kDeleted[] = "Miner successfully deleted";
constexpr char kChangeFailed[] = "Failed to change miner";
constexpr char kStorageType[] = "s3";
constexpr char kActive[] = "active";
constexpr int kTokenRandomChars = 12;
constexpr int64_t kRegisterAwardQuv = 50;

// A page of a miner's payouts, their sum after the page's keys.
Json reward_page(int64_t total, const web::PageTexts& texts, Json rows, Json reward_total) {
    Json out = web::paged_answer(total, texts, std::move(rows), web::PageKeys::total_first);
    out["reward_total"] = std::move(reward_total);
    return out;
}

// The count of changed rows is not looked at: a removal that matched no row gets the same answer
// as one that did, and only a failed statement is refused.
web::Answer removal_answer(const Result<int64_t>& changed) {
    if (!changed) return web::fail_logged(kChangeFailed, changed.error());
    return web::ok(kDeleted);
}

// The one copy of the fields both registrations store alike.
models::MinerEntity registered_row(const MinerRegistration& item) {
    models::MinerEntity m;
    m.ipaddress = item.ipaddress;
    m.space = item.space;
    m.status = kActive;
    m.miner_type = item.miner_type;
    m.access_key = item.access_key;
    m.secret_key = item.secret_key;
    // A weight left out of the request arrives as 0 and is stored as 1; other values are kept as
    // sent.
    m.weight = item.weight == 0 ? 1 : item.weight;
    m.bucket = item.bucket;
    m.quv_account = item.quv_account;
    m.address = item.address;
    return m;
}

models::MinerEntity storage_miner_row(const MinerRegisterItem& item, std::string token) {
    models::MinerEntity m = registered_row(item);
    m.token = std::move(token);
    // Replaces only an empty type. miner_reward compares the request's type with this same text to
    // recognize object-storage miners.
    if (m.miner_type.empty()) m.miner_type = kStorageType;
    m.port = item.port;
    return m;
}

models::MinerEntity peer_miner_row(const PMinerRegisterItem& item) {
    models::MinerEntity m = registered_row(item);
    m.is_pin = item.is_pin;
    m.pin_size = item.pin_size;
    m.expire_on_week = item.expire_on_week;
    m.stake_asset = item.stake_asset;
    m.peer_id = item.peer_id;
    m.rpc = item.rpc;
    m.token_key = item.token_key;
    m.pellam_id = item.pellam_id;
    return m;
}

// The award is 50 QUV at ratio 1. Its miner ids and award type are left unset, because
// add_peer_miner fills them in once the miner's row has an id.
profit::Payout register_award() {
    profit::Payout award;
    award.ratio = Decimal(1);
    award.quantity = Decimal(kRegisterAwardQuv);
    award.quantity_type = "QUV";
    return award;
}

}  // namespace

std::optional<web::Answer> MinerRegistry::refuse_quv_account(const std::string& quv_account) const {
    const auto pool = services_.account();
    // Without a pool account there is nothing to look the account up with, so this is refused
    // before any call to the chain.
    if (!pool || pool->empty()) return web::fail(std::string(chain::kNoPoolAccount));
    // An empty optional means the account passed. A look-up that finds nothing, after its tries,
    // is answered as an incorrect account.
    if (chain::look_up_account_with_tries(pool.get(), quv_account, services_.pause)) return std::nullopt;
    return web::fail(kIncorrectAccount);
}

web::Answer MinerRegistry::miner_register(const MinerRegisterItem& item) {
    // The check of the request's own fields comes first, so a malformed request costs no call to
    // the object store or the chain.
    if (auto refusal = registration_refusal(item)) return web::fail(*refusal);
    const objstore::BucketCheck check{item.access_key, item.secret_key, item.bucket, item.ipaddress,
                                      item.address,    item.port,       item.space};
    // An empty reason means the bucket was linked; any other text is passed on to the caller as
    // the cause.
    if (auto reason = objstore::link_s3_bucket(check, services_.storage_limits); !reason.empty())
        return web::fail("miner connect failed,error is " + reason);
    if (auto refusal = refuse_quv_account(item.quv_account)) return *refusal;
    auto random = frame::rand_seq(kTokenRandomChars);
    if (!random) return web::fail_logged(kActivationFailed, random.error());
    // The token is the word miner followed by the random text, made only after both outside checks
    // have passed.
    models::MinerEntity miner = storage_miner_row(item, "miner" + *random);
    auto added = store_.add_storage_miner(miner);
    if (!added) return web::fail_logged(kActivationFailed, added.error());
    // False is no failure: a live miner with the same address, keys and bucket is already stored,
    // and nothing was written.
    if (!*added) return web::fail(kMinerExists);
    return web::ok(kActivated);
}

web::Answer MinerRegistry::pellam_miner_register(const PMinerRegisterItem& item) {
    if (auto refusal = registration_refusal(item)) return web::fail(*refusal);
    if (auto refusal = refuse_quv_account(item.quv_account)) return *refusal;
    models::MinerEntity miner = peer_miner_row(item);
    // The miner and its award go to the store in one call, so that they are written together and a
    // peer that registers again is not awarded twice.
    auto added = store_.add_peer_miner(miner, register_award());
    if (!added) return web::fail_logged(kActivationFailed, added.error());
    if (!*added) return web::fail(kMinerExists);
    return web::ok(kPeerActivated);
}

web::Answer MinerRegistry::miner_heartbeat(const MinerHeartbeatItem& item) {
    // The probe's result is only reported; no row is read or changed by a heartbeat.
    if (!services_.probe_storage(item.address)) return web::fail(kConnectFailed);
    return web::ok(kConnected);
}

web::Answer MinerRegistry::get_miners(web::Context& ctx) {
    return web::ok(miner_list_page(store_, web::page_number(ctx), web::page_size(ctx)));
}

web::Answer MinerRegistry::get_order_storage_info(const GetOrderStorageInfoItem& item) {
    std::string daemon_id;
    // A failed read and an order without a stored id both leave daemon_id empty, and the daemon is
    // then asked for the id by order id.
    if (auto zov = store_.last_zov_id(item.order_id)) daemon_id = *zov;
    else web::log_failure("Query selling order failed", zov.error());
    const storage::DaemonClient& daemon = *services_.daemon;
    if (daemon_id.empty()) {
        auto asked = daemon.get_id(item.order_id);
        // When the daemon gives no id the answer is a success with null data. The same holds below
        // when its stored items cannot be read, whereas an order with no items gives an empty
        // list.
        if (!asked) return web::ok(nullptr);
        daemon_id = *asked;
    }
    auto stored = daemon.get_order_storage({daemon_id});
    if (!stored) return web::ok(nullptr);
    Json list = Json::array();
    for (const auto& info : *stored) list.push_back(storage::message_json(info));
    return web::ok(std::move(list));
}

web::Answer MinerRegistry::delete_miner_by_id(web::Context& ctx) {
    // The minus_only rule lets the path id carry a minus sign but no plus sign.
    return removal_answer(store_.remove_by_id(web::id_param(ctx, "id", frame::SignRule::minus_only)));
}

web::Answer MinerRegistry::delete_miner_by_peer_id(web::Context& ctx) {
    return removal_answer(store_.remove_by_peer_id(ctx.param("peer_id")));
}

web::Answer MinerRegistry::miner_reward(const MinerRewardItem& item, web::Context& ctx) {
    const web::PageTexts texts = web::page_texts(ctx);
    // Answered before any database read: null rows, a total of 0 and a reward sum of 0, with the
    // request's page texts.
    if (item.miner_type == kStorageType) return web::ok(reward_page(0, texts, nullptr, 0));

    // An empty peer id names no peer-to-peer miner (object-storage miners have none).
    int64_t miner_id = 0;
    if (!item.peer_id.empty()) {
        // A peer that is not found leaves the id at 0, and the three reads below still run with
        // it, so the answer keeps its shape.
        if (auto miner = store_.find_by_peer_id(item.peer_id)) miner_id = miner->id;
        else web::log_failure("Query miner failed", miner.error());
    }
    // Stays null only if the page cannot be read; each of the three reads fails on its own without
    // hiding the other two.
    Json rows = nullptr;
    if (auto page = store_.payout_page(miner_id, texts.page_number, texts.page_size)) rows = db::to_json(*page);
    else web::log_failure("Query miner payout failed", page.error());
    int64_t total = 0;
    if (auto n = store_.count_payouts(miner_id)) total = *n;
    else web::log_failure("Query miner payout count failed", n.error());
    Json reward_total = 0;
    // The store adds the payouts up as decimals; the sum becomes a double only here, for the JSON
    // number.
    if (auto sum = store_.sum_payouts(miner_id)) reward_total = sum->to_double();
    else web::log_failure("Query miner payout sum failed", sum.error());
    return web::ok(reward_page(total, texts, std::move(rows), std::move(reward_total)));
}

}  // namespace jox::api::manage
