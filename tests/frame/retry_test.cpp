/*
 * Checks the retry loop by counting what it does with its callbacks. Each table row sets a policy
 * and a pattern of failures, then states how many attempts, pauses and failure reports must
 * follow. The pause callback only records its argument, so no row really waits.
 */
#include "frame/retry.hpp"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "frame/result.hpp"

namespace {

using jox::frame::AfterFailure;
using jox::frame::RetryPolicy;
using std::chrono::milliseconds;

// The number of pauses depends on the policy's third field. Three failing tries give 3 pauses when
// it is left at its default, and 2 when it is false, because the last failure is then not followed
// by one.
struct RetryCase {
    const char* name;
    RetryPolicy policy;
    int fail_first;         // tries that fail before one succeeds
    int stop_after;         // on_failure answers stop at this failure's index (-1: never)
    int calls;              // attempt() calls made
    int pauses;             // pause calls made
    std::vector<int> seen;  // failure indexes on_failure saw
    bool ok;
};

TEST(FrameRetry, TriesPausesAndStops) {
    const RetryCase cases[] = {
        {"first try answers", {3, milliseconds(100)}, 0, -1, 1, 0, {}, true},
        {"second try answers", {3, milliseconds(100)}, 1, -1, 2, 1, {0}, true},
        {"pause after every failure", {3, milliseconds(100)}, 5, -1, 3, 3, {0, 1, 2}, false},
        {"pause only between tries", {3, milliseconds(100), false}, 5, -1, 3, 2, {0, 1, 2}, false},
        {"single try, no pause between", {1, milliseconds(100), false}, 5, -1, 1, 0, {0}, false},
        {"stop at the first failure", {3, milliseconds(100)}, 5, 0, 1, 0, {0}, false},
        {"stop at the second failure", {3, milliseconds(100)}, 5, 1, 2, 1, {0, 1}, false},
        {"no tries still calls once", {0, milliseconds(100), false}, 5, -1, 1, 0, {0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::vector<milliseconds> pauses;
        std::vector<int> seen;
        auto result = jox::frame::with_retries(
            c.policy, [&](milliseconds how_long) { pauses.push_back(how_long); },
            [&]() -> jox::Result<int> {
                // The count before this call is compared: with fail_first 1, the call at count 0
                // fails and the next one succeeds, returning 2.
                if (calls++ < c.fail_first) return jox::make_error("down");
                return calls;
            },
            [&](const jox::Result<int>&, int index) {
                seen.push_back(index);
                // A stop also skips the pause after that failure: stopping at index 1 gives two
                // calls but one pause.
                return index == c.stop_after ? AfterFailure::stop : AfterFailure::go_on;
            });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(static_cast<int>(pauses.size()), c.pauses);
        for (auto p : pauses) EXPECT_EQ(p, c.policy.pause_for);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(result.ok(), c.ok);
    }
}

// The failure callback may leave out the index and return nothing; that counts as going on, so
// both tries are made.
TEST(FrameRetry, CallbackWithoutIndexOrAnswer) {
    int failures = 0;
    auto result = jox::frame::with_retries(
        {.tries = 2, .pause_for = milliseconds(0)}, jox::frame::Pause{},
        [] { return jox::Status(jox::make_error("down")); }, [&](const jox::Status&) { ++failures; });
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(failures, 2);  // an empty pause is no pause
}

}  // namespace
