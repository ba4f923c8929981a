#pragma once
// A loopback gateway that knows one chain account, and a pool chain-account object whose account
// lookups go to it through the real outbound client: what the chain-account checks of the routes ask.
#include <memory>
#include <string>

#include "chain/account_info.hpp"
#include "doubles/http_double/http_double.hpp"

namespace jox::testing {

class KnownAccountGateway {
public:
    explicit KnownAccountGateway(std::string known_account);

    // A loaded pool account ("mypool") that asks this gateway.
    std::shared_ptr<const chain::AccountInfo> pool_account() const;
    // The account lookups the gateway has answered.
    std::size_t lookups() const { return gateway_.requests().size(); }

private:
    test::HttpReply answer(const test::HttpExchange& request) const;

    std::string known_;
    test::HttpDouble gateway_;
};

}  // namespace jox::testing
