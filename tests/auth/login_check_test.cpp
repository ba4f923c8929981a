/*
 * Runs check_login against an account table on each engine in kEngines and pins which header and
 * account state lead to which error. The fixture creates the table; the test then adds accounts
 * and signs tokens with the same key and time that check_login gets, so the result does not depend
 * on when it runs. Accepted headers must yield the id and name of the live account.
 */
#include "auth/login_check.hpp"

#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "models/pool_tables.hpp"

namespace jox::auth {
namespace {

using models::AccountEntity;

constexpr int64_t kNow = 1'800'000'000;
const UnixClock kClock = [] { return kNow; };
constexpr const char* kKey = "login-check-test-key-0123456789abcdef";

class LoginCheck : public testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure in the base setup only returns from that function, so it has to
        // be tested here before db() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(db::migrate_table(db(), db::schema_of<AccountEntity>()).ok());
    }

    // Takes an optional status so that a row can also be stored with none; the id is read from the
    // row after create.
    int64_t add_account(const std::string& name, std::optional<int64_t> status) {
        AccountEntity row;
        row.username = name;
        row.password = "x";
        row.status = status;
        EXPECT_TRUE(db::create(db(), row).ok());
        return row.id;
    }

    std::string bearer(int64_t id, const std::string& name) {
        return "Bearer " + *generate_token(id, name, kKey, kNow);
    }
};

TEST_P(LoginCheck, HeaderFormsAndAccountStates) {
    const int64_t live = add_account("admin", 1);
    const int64_t disabled = add_account("off", 0);
    const int64_t unset = add_account("null", std::nullopt);
    const int64_t deleted = add_account("gone", 1);
    // Removed only after its id is known, so a correctly signed token can name an account that
    // once existed.
    ASSERT_TRUE(db::Query<AccountEntity>(db()).where_eq("id", deleted).remove().ok());
    const std::string token = *generate_token(live, "admin", kKey, kNow);

    // The expired case signs one lifetime and one second before kNow, which puts the clock just
    // past the token's expiry.
    struct Case {
        const char* name;
        std::string header;
        std::string error;  // empty: accepted
    } cases[] = {
        {"missing", "", kTokenMustExist},
        {"token alone", token, kTokenMustExist},
        {"blanks only", "   \t ", kTokenMustExist},
        {"bearer", "Bearer " + token, ""},
        {"other scheme word", "Token " + token, ""},
        {"runs of white space", "  Bearer \t  " + token + "  ", ""},
        {"three parts use the second", "Bearer " + token + " trailing", ""},
        {"second part not a token", "Bearer x " + token, kTokenParsingError},
        {"other key", "Bearer " + *generate_token(live, "admin", "another-key-0123456789abcdefghijkl", kNow),
         kTokenParsingError},
        {"expired", "Bearer " + *generate_token(live, "admin", kKey, kNow - kTokenLifetimeSeconds - 1),
         kTokenParsingError},
        {"deleted account", bearer(deleted, "gone"), kTokenIllegal},
        {"unknown account", bearer(live + 1000, "ghost"), kTokenIllegal},
        {"disabled account", bearer(disabled, "off"), kAccountDisabled},
        {"status never set", bearer(unset, "null"), kAccountDisabled},
    };
    for (const auto& c : cases) {
        auto user = check_login(c.header, db(), kKey, kClock);
        // Accepted headers all carry the live account's token, so one expected identity serves
        // them. The ASSERT must come before user-> is used.
        if (c.error.empty()) {
            ASSERT_TRUE(user.ok()) << c.name << ": " << user.message();
            EXPECT_EQ(user->user_id, live);
            EXPECT_EQ(user->user_name, "admin");
        } else {
            ASSERT_FALSE(user.ok()) << c.name;
            EXPECT_EQ(user.message(), c.error) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginCheck, ::testing::ValuesIn(testing::kEngines), testing::engine_label);

}  // namespace
}  // namespace jox::auth
