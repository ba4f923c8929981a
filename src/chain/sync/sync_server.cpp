/*
 * Builds the five periodic loops of the chain mirror and passes calls on to them. The constructor
 * only creates the loops; their threads begin with `start`, and the tasks read the server's own
 * `deps_` and `quv_acct` through a captured `this`. `trigger` reaches a loop by its kind, and
 * `stop` ends the loops one after another, so a later loop keeps working until its turn comes.
 */
#include "chain/sync/sync_server.hpp"

#include "chain/sync/bill_sync.hpp"
#include "chain/sync/chain_info_sync.hpp"
#include "chain/sync/challenge_sync.hpp"
#include "chain/sync/maker_sync.hpp"
#include "chain/sync/selling_order_sync.hpp"

namespace jox::chain::sync {

Server::Server(std::shared_ptr<outbound::Client> http, GatewayClient gateway, proto::ZConfig config,
               std::shared_ptr<const AccountInfo> account, std::optional<db::DAL> second_store, TaskDeps deps,
               ChallengeQueue& queue, LoopTiming timing)
    : http_cli(std::move(http)),
      gateway_cli(std::move(gateway)),
      config(std::move(config)),
      quv_acct(std::move(account)),
      second_store(std::move(second_store)),
      deps_(std::move(deps)) {
    const LoopPeriods& p = timing.periods;
    // The calls below must follow the order of `LoopKind`, because `loop` uses the enum value as
    // an index: `LoopKind::challenge` is 3 and must find the fourth loop added.
    auto add = [&](const char* name, const char* message, std::chrono::milliseconds period,
                   std::function<void()> task) {
        loops_.push_back(std::make_unique<TickerLoop>(name, message, period, std::move(task), timing.clock));
    };
    // Each loop works with this server's chain-account object, never with a later one.
    add("maker", "start to cron update maker....", p.maker, [this] { update_maker(deps_, *quv_acct); });
    add("bill", "start to cron update bill....", p.bill, [this] { update_bill_db(deps_, *quv_acct); });
    add("selling order", "start to cron update selling order....", p.selling_order,
        [this] { update_selling_order(deps_, *quv_acct); });
    // The queue is captured by reference, so it must outlive this server's loops.
    add("challenge", "start to cron update order Challenge...", p.challenge,
        [this, &queue] { update_challenge(deps_, queue); });
    add("chain info", "start to cron update chain info...", p.chain_info, [this] { update_chain(deps_); });
}

Server::~Server() { stop(); }

void Server::start() {
    for (auto& loop : loops_) loop->start();
}

void Server::stop() {
    for (auto& loop : loops_) loop->stop();
}

bool Server::trigger(LoopKind kind) { return loop(kind).trigger(); }

TickerLoop& Server::loop(LoopKind kind) { return *loops_.at(static_cast<size_t>(kind)); }

}  // namespace jox::chain::sync
