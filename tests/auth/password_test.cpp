/*
 * Exercises bcrypt hashing of a password together with a caller's salt, under a shared limit of 72
 * bytes. make_password produces the hash, check_password reports a status for it, and
 * verify_password gives true or false, or no verdict when too many checks run at once. Fixed
 * vectors, length limits, refused input and contention between threads are covered.
 */
#include "auth/password.hpp"

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace jox::auth {
namespace {

TEST(Password, HashThenCheckWithSalt) {
    auto hash = make_password("s3cret!", "pepper-salt");
    ASSERT_TRUE(hash.ok()) << hash.message();
    // The prefix names bcrypt variant 2b at cost 10. Its 7 characters plus 22 of salt and 31 of
    // digest make 60.
    EXPECT_EQ(hash->rfind("$2b$10$", 0), 0u);
    EXPECT_EQ(hash->size(), 60u);
    EXPECT_TRUE(check_password(*hash, "s3cret!", "pepper-salt").ok());
    EXPECT_FALSE(check_password(*hash, "s3cret?", "pepper-salt").ok());
    EXPECT_FALSE(check_password(*hash, "s3cret!", "other-salt").ok());
    auto again = make_password("s3cret!", "pepper-salt");
    ASSERT_TRUE(again.ok());
    EXPECT_NE(*again, *hash);  // a fresh bcrypt salt every time
}

TEST(Password, VerifyTellsMatchMismatchAndAFullLaneApart) {
    const std::string salt = "lane-salt";
    auto hash = make_password("right", salt);
    ASSERT_TRUE(hash.ok()) << hash.message();
    EXPECT_EQ(verify_password(*hash, "right", salt).value(), true);
    EXPECT_EQ(verify_password(*hash, "wrong", salt).value(), false);
    EXPECT_EQ(verify_password(*hash, "right", "other-salt").value(), false);
    // An unreadable hash and an overlong password both count as a mismatch: value() holds false,
    // which keeps them apart from a refused check.
    EXPECT_EQ(verify_password("not a hash", "right", salt).value(), false);
    EXPECT_EQ(verify_password(*hash, std::string(100, 'p'), salt).value(), false);
    EXPECT_TRUE(check_password_against_nothing("right", salt));
    EXPECT_FALSE(check_password_against_nothing(std::string(100, 'p'), salt));

    // Many checks at once: a few hash, the rest are refused at once instead of queueing up.
    constexpr int kCallers = 48;
    std::atomic<int> matched{0}, refused{0};
    // Holds the threads until all 48 have arrived, so that their checks compete; otherwise early
    // ones could finish before later ones start.
    std::latch go(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&] {
            go.arrive_and_wait();
            auto verdict = verify_password(*hash, "right", salt);
            // Tests whether there is a verdict, not whether it is true, so matched counts
            // completed checks.
            ++(verdict ? matched : refused);
        });
    for (auto& caller : callers) caller.join();
    EXPECT_GE(matched.load(), static_cast<int>(kHashLaneWidth));
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(matched.load() + refused.load(), kCallers);
}

TEST(Password, IndependentBcryptVectorsVerify) {
    struct Case {
        const char* password;
        const char* hash;
    } cases[] = {
        {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
        {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
    };
    // These hashes have prefix 2a and cost 5, so checking must follow the stored string and not
    // the settings make_password uses.
    for (const auto& c : cases) {
        EXPECT_TRUE(check_password(c.hash, c.password, "").ok()) << c.password;
        EXPECT_FALSE(check_password(c.hash, std::string(c.password) + "x", "").ok()) << c.password;
    }
}

TEST(Password, LengthLimitCountsPasswordAndSalt) {
    // 56 + 16 = 72 bytes is the longest input accepted; a 17th password byte makes 73 and is
    // refused.
    std::string salt56(56, 's');
    EXPECT_TRUE(make_password(std::string(16, 'p'), salt56).ok());
    struct Case {
        std::string password;
        std::string salt;
    } too_long[] = {{std::string(73, 'a'), ""}, {std::string(17, 'p'), salt56}, {"", std::string(73, 's')}};
    for (const auto& c : too_long) {
        auto hash = make_password(c.password, c.salt);
        ASSERT_FALSE(hash.ok());
        EXPECT_EQ(hash.message(), "password and salt together exceed 72 bytes");
    }
    // A 73-byte password must not check against the hash of its 72-byte prefix.
    auto prefix = make_password(std::string(72, 'a'), "");
    ASSERT_TRUE(prefix.ok());
    EXPECT_FALSE(check_password(*prefix, std::string(73, 'a'), "").ok());
}

TEST(Password, RefusesNulBytesAndForeignHashForms) {
    // The explicit length 5 keeps the bytes after the NUL; without it the string would end at
    // "ab".
    EXPECT_FALSE(make_password(std::string("ab\0cd", 5), "").ok());
    EXPECT_FALSE(check_password("$1$abcdefgh$abcdefghijklmnopqrstuv", "x", "").ok());
    EXPECT_FALSE(check_password("", "", "").ok());
    EXPECT_FALSE(check_password("plain-text-password", "plain-text-password", "").ok());
}

}  // namespace
}  // namespace jox::auth
