#pragma once
// The route rig with the pool account wired to a loopback chain node: the token contract's tables are
// set per test, and the node records every pushed action.
#include <memory>
#include <string>
#include <vector>

#include "api/support/route_rig.hpp"
#include "chain/chain_fixture.hpp"
#include "chain/crypto/name.hpp"
#include "frame/json.hpp"

namespace jox::testing {

class TokenRig : public RouteRig {
protected:
    void adjust_services(service::Services& services) override {
        auto account = chain_.account();
        services.chain_account = [account] { return account; };
        services.pause = [](std::chrono::milliseconds) {};  // tries follow each other at once
        services.read_config = [this]() -> Result<proto::ZConfig> {
            if (!config_readable_) return make_error("open config.json: no such file");
            proto::ZConfig config;
            config.mutable_chainconfig()->set_default_benchmark_stake_rate(default_stake_rate_);
            return config;
        };
    }

    // The pool's maker row: its stake rate and total stake ("1200.0000 QUV").
    void set_maker(int64_t stake_rate, const std::string& total_staked) {
        chain_.node.set_table("quv.token", "quvmaker",
                              {{chain::name_from_string(chain::testing::kPoolAccount).value(),
                                {{"miner", chain::testing::kPoolAccount},
                                 {"current_rate", "1.1"},
                                 {"miner_rate", "0.5"},
                                 {"total_weight", "10"},
                                 {"total_staked", {{"quantity", total_staked}, {"contract", "lorvessa"}}},
                                 {"benchmark_stake_rate", stake_rate}}}});
    }
    void set_benchmark_rate(int64_t rate) {
        chain_.node.set_table("quv.token", "quvconfig",
                              {{chain::name_from_string("bmrate").value(), {{"key", "bmrate"}, {"value", rate}}}});
    }
    void set_balances(std::vector<std::string> quantities) {
        std::map<uint64_t, SortedJson> rows;
        uint64_t key = 1;
        for (auto& q : quantities) rows[key++] = {{"balance", {{"quantity", q}, {"contract", "lorvessa"}}}};
        chain_.node.set_table(chain::testing::kPoolAccount, "accounts", rows);
    }
    // Every push from now on answers the node's assertion failure.
    void refuse_pushes() {
        chain_.node.override_endpoint(
            "push_transaction",
            {500,
             "application/json",
             test::node_error_body(3050003, "eosio_assert_message_exception", "eosio_assert_message assertion failure",
                                   "assertion failure with message: overdrawn balance"),
             {}});
    }
    std::vector<test::ReceivedAction> pushed() const { return chain_.node.pushed(); }

    HttpAnswer post_as_admin(const std::string& path, const std::string& body) {
        return call("POST", path, body, CallOptions{admin_bearer()});
    }

    chain::testing::ChainRig chain_;
    bool config_readable_ = true;
    int64_t default_stake_rate_ = 0;
};

}  // namespace jox::testing
