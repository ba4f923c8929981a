/*
 * Checks the lookup of a chain account name without a pool account, with a known name and with an
 * unknown one, and how a path parameter becomes an account id. The tries are observed through the
 * gateway's running request count and through a pause that only records its length, so no test has
 * to sleep.
 */
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "api/account/account_handlers.hpp"
#include "api/support/known_account_gateway.hpp"
#include "chain/account_lookup.hpp"

namespace jox::api::account {
namespace {

using std::chrono::milliseconds;

TEST(ChainAccountLookup, NoLoadedPoolAccountIsNoProof) {
    auto found = chain::look_up_account(nullptr, "anyname");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().kind, ErrorKind::unavailable);
}

// The lookup goes through the loaded pool account and the outbound client to a loopback gateway; a
// failure is tried three times with a pause after each.
TEST(ChainAccountLookup, AsksTheGatewayThreeTimesAtMost) {
    testing::KnownAccountGateway gateway("poolminer12");
    auto pool = gateway.pool_account();
    std::vector<milliseconds> pauses;
    frame::Pause pause = [&](milliseconds how_long) { pauses.push_back(how_long); };

    EXPECT_TRUE(chain::look_up_account_with_tries(pool.get(), "poolminer12", pause).ok());
    EXPECT_EQ(gateway.lookups(), 1u);
    EXPECT_TRUE(pauses.empty());

    EXPECT_FALSE(chain::look_up_account_with_tries(pool.get(), "nosuchname", pause).ok());
    // The count runs on from the known name: 1 request there plus 3 failed tries makes 4.
    EXPECT_EQ(gateway.lookups(), 4u);
    EXPECT_EQ(pauses, std::vector<milliseconds>(3, milliseconds(100)));
}

// Parsing is all or nothing: a tail as in "7x", a leading blank or a value past int64_t gives 0,
// while a sign and leading zeros are accepted.
TEST(AccountId, PathParameterReadsAsDecimalOrZero) {
    struct Case {
        const char* text;
        int64_t id;
    } cases[] = {{"7", 7},    {"+7", 7}, {"-3", -3}, {"007", 7},
                 {"info", 0}, {"", 0},   {"7x", 0},  {"99999999999999999999", 0},
                 {" 7", 0}};
    for (const auto& c : cases) EXPECT_EQ(parse_account_id(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace jox::api::account
