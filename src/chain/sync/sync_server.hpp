#pragma once
// The chain synchronisation server: what one chain start-up built (clients, endpoints, configuration,
// chain-account object) and the five loops that keep the chain-mirror tables in step with the chain.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/account_info.hpp"
#include "chain/sync/challenge_queue.hpp"
#include "chain/sync/gateway.hpp"
#include "chain/sync/task_deps.hpp"
#include "chain/sync/ticker_loop.hpp"
#include "db/dal.hpp"
#include "frame/bounded_queue.hpp"
#include "miner.pb.h"
#include "outbound/client.hpp"

namespace jox::chain::sync {

struct LoopPeriods {
    std::chrono::milliseconds maker = std::chrono::seconds(60);
    std::chrono::milliseconds bill = std::chrono::seconds(60);
    std::chrono::milliseconds selling_order = std::chrono::seconds(60);
    std::chrono::milliseconds challenge = std::chrono::seconds(60);
    std::chrono::milliseconds chain_info = std::chrono::seconds(600);
};

struct LoopTiming {
    LoopPeriods periods;
    LoopClock clock;
};

enum class LoopKind { maker, bill, selling_order, challenge, chain_info };

class Server {
public:
    Server(std::shared_ptr<outbound::Client> http, GatewayClient gateway, proto::ZConfig config,
           std::shared_ptr<const AccountInfo> account, std::optional<db::DAL> second_store, TaskDeps deps,
           ChallengeQueue& queue, LoopTiming timing);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts the five loops in the order maker, bill, selling order, challenge, chain info.
    void start();
    // Ends every loop after its task under way; the loops are joined.
    void stop();

    // A value on the loop's trigger queue makes it run its task at once; false when the queue is full.
    bool trigger(LoopKind kind);
    TickerLoop& loop(LoopKind kind);

    std::shared_ptr<outbound::Client> http_cli;
    GatewayClient gateway_cli;
    proto::ZConfig config;
    std::shared_ptr<const AccountInfo> quv_acct;
    std::optional<db::DAL> second_store;             // opened by the start-up and never queried
    frame::BoundedQueue<bool> claim_order_chan{10};  // no loop reads it

private:
    TaskDeps deps_;
    std::vector<std::unique_ptr<TickerLoop>> loops_;  // in LoopKind order
};

}  // namespace jox::chain::sync
