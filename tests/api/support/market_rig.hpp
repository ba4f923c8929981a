#pragma once
// The route rig with the outside services of the market handlers on loopback: a chain node and a history
// indexer behind the pool's chain-account object, a storage-node daemon at the configured address, a
// configuration with the pool's publish address, and pauses recorded instead of slept.
//
//   class BillRoutes : public jox::testing::MarketRig {};
//   TEST_P(BillRoutes, Publishes) { chain.node.set_next_bill_id(7); auto a = call("POST", ..., admin()); }
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "api/support/patient_daemon.hpp"
#include "api/support/route_rig.hpp"
#include "chain/chain_fixture.hpp"
#include "config/pool_config.hpp"
#include "config/server_config.hpp"
#include "doubles/daemon/daemon_double.hpp"

namespace jox::testing {

inline constexpr const char* kPublishAddress = "10.0.0.9";

class MarketRig : public RouteRig {
protected:
    void adjust_services(service::Services& services) override {
        services.daemon = std::make_shared<const storage::DaemonClient>(daemon.address(),
                                                                        test::patient_daemon_deadlines());
        config.mutable_minerpool()->set_rpc(kPublishAddress);
        config.mutable_chainconfig()->set_default_benchmark_stake_rate(250);
        account = chain.account();
        services.chain_account = [this] {
            return pool_loaded ? account : std::make_shared<const chain::AccountInfo>();
        };
        services.read_config = [this]() -> Result<proto::ZConfig> {
            if (!config_readable) return make_error("config.json cannot be read");
            return config;
        };
        services.pause = [this](std::chrono::milliseconds d) {
            std::lock_guard lock(pauses_mutex);
            pauses.push_back(d);
        };
    }

    CallOptions admin() { return CallOptions{admin_bearer()}; }

    chain::testing::ChainRig chain;
    test::DaemonDouble daemon;
    std::shared_ptr<const chain::AccountInfo> account;
    proto::ZConfig config;
    bool pool_loaded = true;
    bool config_readable = true;
    std::mutex pauses_mutex;
    std::vector<std::chrono::milliseconds> pauses;
};

}  // namespace jox::testing
