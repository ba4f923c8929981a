#include "api/account/chain_account_lookup.hpp"

#include "api/account/account_handlers.hpp"

#include <gtest/gtest.h>

#include "chain/account_info.hpp"

namespace jox::api::account {
namespace {

TEST(ChainAccountLookup, NoLoadedPoolAccountIsNoProof) {
    chain::replace_account(nullptr);
    auto found = look_up_chain_account("anyname");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.message(), "no pool account is loaded");
}

TEST(AccountId, PathParameterReadsAsDecimalOrZero) {
    struct Case {
        const char* text;
        int64_t id;
    } cases[] = {{"7", 7}, {"+7", 7}, {"-3", -3}, {"007", 7}, {"info", 0}, {"", 0}, {"7x", 0},
                 {"99999999999999999999", 0}, {" 7", 0}};
    for (const auto& c : cases) EXPECT_EQ(parse_account_id(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace jox::api::account
