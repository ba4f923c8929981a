#include "api/provider/bill_write.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "api/market/pushes.hpp"
#include "api/provider/provider_store.hpp"
#include "api/provider/token_math.hpp"
#include "api/provider/token_pushes.hpp"
#include "db/query_parts.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "frame/time_util.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "storage/daemon_client.hpp"

namespace jox::api::provider {
namespace {

constexpr int kPushTries = 3;
constexpr std::chrono::milliseconds kBillPause{0};  // a bill's tries follow each other at once
constexpr std::chrono::milliseconds kUnBillPause{100};
constexpr std::string_view kMakerKey = "206401";  // the pool's market-maker row
constexpr std::string_view kDaemonPort = ":6007$";

// The pool's benchmark stake rate from its market-maker row; 0 when there is none.
int64_t maker_stake_rate(ProviderStore& store) {
    auto maker = store.stake_maker(std::string(kMakerKey));
    return maker ? maker->benchmark_stake_rate : 0;
}

constexpr std::string_view kRowRetryNote = "row write after a push failed once, trying again";

// The largest price the chain's 4-decimal asset holds: its units are a signed 64-bit count.
constexpr double kLargestPriceUnits = 9.2e18;

// A price the chain keeps as a 4-decimal asset: finite, at least 0.0001 once rounded to 4 decimals, and
// within the asset's range.
bool representable_price(double price) {
    if (!std::isfinite(price) || price <= 0) return false;
    const double units = std::round(price * 1e4);
    return units >= 1 && units <= kLargestPriceUnits;
}

// What the chain would take but no bill should carry: whole PST units in decimal digits, a positive
// price the chain's asset can hold, a term of at least one week.
Status check_bill(const BillItem& item) {
    const bool digits = !item.asset.empty() && item.asset.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return invalid_input_error("asset must be whole PST units in decimal digits");
    if (auto amount = plain_amount(item.asset, kPstAmount); !amount) return amount.error();
    if (!representable_price(item.price))
        return invalid_input_error("price must be a positive number from 0.0001 that a 4-decimal amount holds");
    if (item.expire_on < 1) return invalid_input_error("expire_on must be at least one week");
    return {};
}

}  // namespace

// The daemon's peer id: stored in the first miner_pool_detail row once learnt, else asked of the daemon
// (and stored when that row exists). An empty id is a failure.
Result<std::string> ProviderBills::pool_peer_id() const {
    ProviderStore store(services_.db());
    auto detail = store.first_pool_detail();
    if (detail && !detail->p2p.empty()) return detail->p2p;
    auto peer = services_.daemon->get_host_id();
    if (!peer) return peer.error();
    if (peer->empty()) return unavailable_error("the storage-node daemon answered an empty peer id");
    if (detail) {
        auto stored = store.set_pool_peer_id(detail->id, *peer);
        if (!stored) web::log_failure("Failed to store the daemon's peer id", stored.error());
    }
    return peer;
}

web::Answer ProviderBills::bill(const BillItem& item) {
    if (auto checked = check_bill(item); !checked)
        return web::fail("create Bill parameter error: " + checked.message());
    log::file_println(fmt::format("Start to bill,data is {{{} {} {} {}}}", item.asset, item.price, item.expire_on,
                                  item.deposit_ratio));

    auto peer = pool_peer_id();
    if (!peer) return web::fail_logged("Failed to get rpc host", peer.error());
    auto config = services_.read_config();
    if (!config) return web::fail_logged("Failed to get publish address", config.error());
    const std::string memo = config->minerpool().rpc() + std::string(kDaemonPort) + *peer;
    log::print_line(memo);

    auto account = services_.account();
    auto pushed = market::push_with_tries(
        kPushTries, kBillPause, services_.pause,
        [&] { return account->bill(item.asset, item.price, item.expire_on, item.deposit_ratio, memo); },
        [](const auto&, int) {});
    if (!pushed) return market::push_failed("", pushed.error());
    log::print_line(fmt::format("{} {}", pushed->transaction_id, pushed->bill_id));
    if (pushed->transaction_id.empty()) return web::fail(market::no_transaction_message(*account));
    if (pushed->bill_id <= 0) {
        // It went through, but neither the node's answer nor the history indexer tied a bill to it.
        const std::string text = fmt::format(
            "bill pushed as transaction {}, but no bill id is known for it (none in the chain's answer, none "
            "on the history indexer); not stored",
            pushed->transaction_id);
        log::error(text, {{"trx_id", pushed->transaction_id}});
        return web::fail(text);
    }

    const auto now = std::chrono::floor<std::chrono::seconds>(services_.now());
    models::BillEntity row;
    row.asset = item.asset;
    row.price = item.price;
    row.symbol = "PST";
    row.precision = 0;
    row.expire_on_week = item.expire_on;
    row.expire_on = frame::format_utc_z(now + std::chrono::hours(24 * 7) * item.expire_on);
    row.deposit_ratio = item.deposit_ratio;
    row.owner = account->account_name;
    row.transaction_id = pushed->transaction_id;
    row.bill_id = std::to_string(pushed->bill_id);
    row.bill_state = 0;
    row.state = "active";
    row.current_price = fmt::format("{:.4f}", item.price);
    row.unmatched_amount = item.asset;
    row.matched_amount = "0";
    ProviderStore store(services_.db());
    row.benchmark_stake_rate = maker_stake_rate(store);
    row.order_created_at = db::Timestamp(now);
    row.memo = memo;

    // One row per bill: a bill id that has one already is not written again.
    bool had_row = false;
    auto stored = write_pushed_row(
        [&]() -> Status {
            auto existing = store.bill_by_id(row.bill_id);
            if (existing) {
                had_row = true;
                return {};
            }
            if (!db::is_not_found(existing.error())) return existing.error();
            models::BillEntity copy = row;
            return store.create_bill(copy);
        },
        kRowRetryNote);
    if (!stored) {
        log::error("Bill creation failed",
                   {{"error", stored.message()}, {"trx_id", row.transaction_id}, {"bill_id", row.bill_id}});
        return web::fail(fmt::format("Bill creation failed: pushed as transaction {}, not stored", row.transaction_id));
    }
    if (had_row)
        log::warn("the new bill has a row already; not written again",
                  {{"trx_id", row.transaction_id}, {"bill_id", row.bill_id}});
    return web::ok(web::sorted_map({{"bill_id", row.bill_id}, {"trx_id", row.transaction_id}}));
}

web::Answer ProviderBills::un_bill(const UnBillItem& item, web::Context&) {
    if (auto id = market::canonical_id(item.bill_id, "bill_id"); !id) return web::fail(id.message());
    auto account = services_.account();
    auto pushed = market::push_with_tries(
        kPushTries, kUnBillPause, services_.pause, [&] { return account->un_bill(item.bill_id); },
        [&](const auto& failed, int attempt) {
            log::print_line(fmt::format("{} {} {}", item.bill_id, failed.message(), attempt));
        });
    const std::string trx_id = pushed ? *pushed : std::string();
    log::print_line(fmt::format("{} {}", trx_id, item.bill_id));
    if (!pushed) return market::push_failed("Unbill is failed", pushed.error());
    if (trx_id.empty()) return web::fail("Unbill is failed: " + market::no_transaction_message(*account));

    ProviderStore store(services_.db());
    auto changed = write_pushed_row([&] { return store.withdraw_bill(item.bill_id, trx_id); }, kRowRetryNote);
    if (!changed) {
        log::error("Failed to change bill status",
                   {{"error", changed.message()}, {"trx_id", trx_id}, {"bill_id", item.bill_id}});
        return web::fail(fmt::format("Failed to change bill status: withdrawn as transaction {}, not stored", trx_id));
    }
    return web::ok(web::sorted_map({{"bill_id", item.bill_id}, {"trx_id", trx_id}}));
}

}  // namespace jox::api::provider
