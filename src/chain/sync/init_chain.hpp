#pragma once
// The chain start-up: once the pool account is registered, asks the gateway for the chain's endpoints,
// loads the pool's signing key, publishes a new chain-account object and runs the five synchronisation
// loops. Run at process start and again by every key upload; start-ups are serialised and at most one
// set of loops runs at any time (a new start-up stops the old set before starting its own).
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "chain/account_info.hpp"
#include "chain/sync/challenge_queue.hpp"
#include "chain/sync/gateway.hpp"
#include "chain/sync/sync_server.hpp"
#include "chain/sync/task_deps.hpp"
#include "frame/result.hpp"

namespace jox::chain::sync {

struct StartOptions {
    TaskDeps deps;
    LoopTiming timing;
    DiscoveryLimits discovery;
    ChallengeQueue* queue = nullptr;  // where the challenge loop queues order ids (required)
    std::string memo_host;            // host of the withdrawal memo
    // Makes the new chain-account object the current one (required): the graph's account slot.
    std::function<void(std::shared_ptr<const AccountInfo>)> publish;
};

class ChainStarter {
public:
    explicit ChainStarter(StartOptions options);
    ~ChainStarter();

    // The whole start-up. Success also when no pool account is registered yet (nothing starts). On an
    // error the loops and chain-account object of an earlier start-up stay as they were.
    Status start();
    // Stops the running loops (tests, shutdown).
    void stop();

    // The server of the last successful start-up, if any.
    std::shared_ptr<Server> server() const;

private:
    Result<std::shared_ptr<const AccountInfo>> build_account(const GatewayClient& gateway,
                                                             std::shared_ptr<outbound::Client> http) const;

    StartOptions options_;
    std::mutex start_mutex_;  // one start-up at a time
    mutable std::mutex server_mutex_;
    std::shared_ptr<Server> server_;
};

}  // namespace jox::chain::sync
