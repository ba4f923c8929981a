/*
 * Asks the chain node for its general state and derives the pool's chain status from the answer.
 * The answer is decoded into a row and compared with the stored snapshot of the same chain id,
 * which is the only memory between runs. A new chain or a higher head block is saved first and
 * then marked active; a failed fetch or a head that did not rise marks the pool inactive.
 * Configuration, client and database errors are logged or passed over without changing the status.
 */
#include "chain/sync/chain_info_sync.hpp"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "chain/sync/read_retry.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "frame/retry.hpp"
#include "frame/utils.hpp"

namespace jox::chain::sync {
namespace {

using models::ChainInfo;

constexpr auto kRunDeadline = std::chrono::seconds(300);

Status read_text(const SortedJson& answer, const char* key, std::string& out) {
    // A missing or null key is no error: the caller's value stays as it was, here the default of a
    // fresh row.
    auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) return {};
    if (!it->is_string()) return make_error(fmt::format("chain info: {} is not a text", key));
    out = it->get<std::string>();
    return {};
}

Status read_integer(const SortedJson& answer, const char* key, int64_t& out) {
    auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) return {};
    if (it->is_number_integer()) {
        // JSON integers above INT64_MAX are held as unsigned, and reading one as int64_t would
        // wrap: 18446744073709551615 would come out as -1.
        if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX))
            return make_error(fmt::format("chain info: {} is out of range", key));
        out = it->get<int64_t>();
        return {};
    }
    if (it->is_string()) {
        auto value = frame::parse_decimal_int(it->get_ref<const std::string&>(), frame::SignRule::minus_only);
        if (value) {
            out = *value;
            return {};
        }
    }
    // Reached by fractions, booleans, nested values and texts that do not parse, such as "1.5".
    return make_error(fmt::format("chain info: {} is not an integer", key));
}

Result<ChainInfo> fetch_chain_info(const TaskDeps& deps, outbound::Client& client, const std::string& address) {
    // Fixed once as a point in time, so the tries share the 300 seconds and do not get 300 each.
    const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
    const frame::RetryPolicy policy{.tries = kChainInfoTries, .pause_for = kRetryPause, .pause_after_last = false};
    auto ask = [&]() -> Result<ChainInfo> {
        outbound::RequestParams params;
        params.deadline = deadline;
        auto answer = client.get_json(address, params);
        // A decoding error is returned like a connection error, so an answer of the wrong shape
        // also counts as a failed try.
        return answer ? decode_chain_info(*answer) : Result<ChainInfo>(answer.error());
    };
    auto report = [&](const Result<ChainInfo>&, int index) {
        // With three tries, indexes 0 and 1 are printed; index 2 is not, since no retry follows
        // it.
        if (index + 1 < policy.tries) log::print_line(fmt::format("retry connect url: {},retry: {}", address, index));
    };
    return frame::with_retries(policy, deps.pause, ask, report);
}

// The head has not moved since the stored snapshot: the chain is stalled.
bool stalled(const ChainInfo& stored, const ChainInfo& answer) {
    return answer.head_block_num <= stored.head_block_num;
}

void store_snapshot(db::Database& db, ChainInfo& answer) {
    auto same_chain = [&] { return db::Query<ChainInfo>(db).where_eq("chain_id", answer.chain_id); };
    auto stored = same_chain().first();
    if (!stored) {
        // Not found means the chain id is new. Other read errors say nothing about the chain, so
        // the status is left alone.
        if (!db::is_not_found(stored.error())) {
            log::error("Failed to read ChainInfo", {{"error", stored.message()}});
            return;
        }
        // There is no earlier head to compare with, so a saved first snapshot is enough for
        // active.
        if (db::create(db, answer)) set_chain_status(db, kChainActive);
        return;
    }
    // Returns before the update, so the stored row keeps the highest head seen. With 1000 stored,
    // an answer of 990 or 1000 gives inactive, and only 1001 or more brings the chain back to
    // active.
    if (stalled(*stored, answer)) {
        set_chain_status(db, kChainInactive);
        return;
    }
    auto updated = same_chain().update(answer);
    if (!updated) {
        log::info(fmt::format("Update ChainInfo failed:{}", updated.message()));
        return;
    }
    set_chain_status(db, kChainActive);
}

}  // namespace

// Each table pairs a JSON key with the member it fills, so a new field needs one more entry in the
// table of its type. The first value of a wrong type or range fails the whole answer, and no
// partly filled row is returned.
Result<ChainInfo> decode_chain_info(const SortedJson& answer) {
    if (!answer.is_object()) return make_error("chain info: the answer is not an object");
    ChainInfo row;
    const std::pair<const char*, std::string ChainInfo::*> texts[] = {
        {"server_version", &ChainInfo::server_version},
        {"chain_id", &ChainInfo::chain_id},
        {"last_irreversible_block_id", &ChainInfo::last_irreversible_block_id},
        {"head_block_id", &ChainInfo::head_block_id},
        {"head_block_time", &ChainInfo::head_block_time},
        {"head_block_producer", &ChainInfo::head_block_producer},
        {"server_version_string", &ChainInfo::server_version_string},
        {"fork_db_head_block_id", &ChainInfo::fork_db_head_block_id},
        {"server_full_version_string", &ChainInfo::server_full_version_string},
        {"last_irreversible_block_time", &ChainInfo::last_irreversible_block_time}};
    const std::pair<const char*, int64_t ChainInfo::*> integers[] = {
        {"head_block_num", &ChainInfo::head_block_num},
        {"last_irreversible_block_num", &ChainInfo::last_irreversible_block_num},
        {"virtual_block_cpu_limit", &ChainInfo::virtual_block_cpu_limit},
        {"virtual_block_net_limit", &ChainInfo::virtual_block_net_limit},
        {"block_cpu_limit", &ChainInfo::block_cpu_limit},
        {"block_net_limit", &ChainInfo::block_net_limit},
        {"fork_db_head_block_num", &ChainInfo::fork_db_head_block_num},
        {"total_cpu_weight", &ChainInfo::total_cpu_weight},
        {"total_net_weight", &ChainInfo::total_net_weight},
        {"earliest_available_block_num", &ChainInfo::earliest_available_block_num}};
    for (const auto& [key, member] : texts)
        if (auto st = read_text(answer, key, row.*member); !st) return st.error();
    for (const auto& [key, member] : integers)
        if (auto st = read_integer(answer, key, row.*member); !st) return st.error();
    return row;
}

void set_chain_status(db::Database& db, std::string_view status) {
    auto updated = db::Query<models::MPDetail>(db).update_column_of_every_row("chain_status", std::string(status));
    if (!updated) log::error("Failed to set the pool's chain status", {{"error", updated.message()}});
}

void update_chain(const TaskDeps& deps) {
    db::Database& db = *deps.db;
    if (!pool_registered(db)) return;
    auto config = deps.read_config();
    if (!config) {
        log::error("Failed to read the configuration for the chain info", {{"error", config.message()}});
        // A local configuration error is no evidence about the chain, so the status stays; the
        // same holds for the client below.
        return;
    }
    auto client = outbound::Client::create(*config, deps.http_options);
    if (!client) {
        log::error("Failed to build the chain-info client", {{"error", client.message()}});
        return;
    }
    auto info = fetch_chain_info(deps, *client, config->chainconfig().chain_info());
    if (!info) {
        set_chain_status(db, kChainInactive);
        return;
    }
    log::print_line(fmt::format("chain_id is {}", info->chain_id));
    store_snapshot(db, *info);
}

}  // namespace jox::chain::sync
