/*
 * Checks the helper that prepares a caller's curl handle for a URL: it refuses other schemes, URLs
 * without a host and a zero time limit, and it leaves redirects unfollowed. The helper does not
 * send anything; the caller performs the transfer on the same handle afterwards.
 */
#include "outbound/checked_url.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "doubles/http_double/http_double.hpp"

namespace jox::outbound {
namespace {

// The way a caller with an address from outside uses the helper: check, then perform on its own handle.
TEST(ApplyCheckedUrl, RefusesOtherSchemesAndFollowsNoRedirect) {
    std::atomic<int> target_hits{0};
    test::HttpDouble server(
        [&](const test::HttpExchange& r) {
            if (r.target == "/target") {
                ++target_hits;
                return test::bare_reply(200, "target");
            }
            return test::bare_reply(301, "", {{"Location", "/target"}});
        },
        test::ConnectionUse::one_request);
    TransferLimits limits;
    limits.total = std::chrono::milliseconds(3000);

    struct Case {
        std::string url;
        bool ok;
    } cases[] = {{server.url("/start"), true},   {"ftp://127.0.0.1/x", false}, {"file:///etc/hostname", false},
                 {"dict://127.0.0.1:1/", false}, {"http://", false},           {"https://:443/", false}};
    for (const auto& c : cases) {
        CurlHandle handle;
        ASSERT_TRUE(handle);
        EXPECT_EQ(apply_checked_url(handle.get(), c.url, limits).ok(), c.ok) << c.url;
    }

    CurlHandle handle;
    ASSERT_TRUE(apply_checked_url(handle.get(), server.url("/start"), limits).ok());
    // The plus sign turns the lambda into the plain function pointer that a variadic call needs.
    // Returning the full size tells curl that the data was taken; any less would end the transfer
    // with a write error.
    curl_easy_setopt(
        handle.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    ASSERT_EQ(curl_easy_perform(handle.get()), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 301);
    EXPECT_EQ(target_hits.load(), 0);
}

// To curl a timeout of 0 means no limit at all, so a zero must be refused rather than passed on.
TEST(ApplyCheckedUrl, RequiresATimeLimit) {
    CurlHandle handle;
    TransferLimits limits;
    limits.total = std::chrono::milliseconds(0);
    EXPECT_FALSE(apply_checked_url(handle.get(), "http://127.0.0.1/", limits).ok());
}

}  // namespace
}  // namespace jox::outbound
