// The pure rules of the object-storage side: endpoints, bucket names, the offered space and the quota.
#include <cstdint>

#include <gtest/gtest.h>

#include "objstore/bucket_check.hpp"
#include "objstore/bucket_name.hpp"
#include "objstore/endpoint.hpp"
#include "objstore/storage_client.hpp"

namespace jox::objstore {
namespace {

// One miner's fields and what both endpoint functions make of them. The host may differ between
// registration and usage pass, but a single secure flag serves for both.
struct EndpointCase {
    const char* address;
    const char* ipaddress;
    int64_t port;
    const char* registration;  // host_port of the registration check
    const char* usage;         // host_port of the usage pass
    bool secure;
};

TEST(Endpoint, FormedFromTheMinersOwnFields) {
    const EndpointCase cases[] = {
        {"https://minio.example:9000", "10.9.9.9", 1234, "minio.example:9000", "minio.example:9000", true},
        {"http://minio.example:9000", "", 0, "minio.example:9000", "minio.example:9000", false},
        {"https://minio.example:9000/", "", 0, "minio.example:9000", "minio.example:9000", true},
        {"HTTPS://minio.example", "", 0, "minio.example", "minio.example", false},
        {"https://a://b", "", 0, "a", "a", true},
        {"", "10.1.2.3", 9000, "10.1.2.3:9000", "10.1.2.3:9000", false},
        {"", "10.1.2.3", 0, "10.1.2.3:0", "10.1.2.3", false},
        {"minio.example:9000", "10.1.2.3", 9000, "", "minio.example:9000", false},
    };
    for (const auto& c : cases) {
        const Endpoint registration = registration_endpoint(c.address, c.ipaddress, c.port);
        const Endpoint usage = usage_endpoint(c.address, c.ipaddress, c.port);
        EXPECT_EQ(registration.host_port, c.registration) << c.address;
        EXPECT_EQ(usage.host_port, c.usage) << c.address;
        EXPECT_EQ(registration.secure, c.secure) << c.address;
        EXPECT_EQ(usage.secure, c.secure) << c.address;
    }
}

TEST(Endpoint, OnlyPlainHostsOverHttpOrHttpsPass) {
    struct Case {
        const char* address;
        const char* ipaddress;
        int64_t port;
        bool passes;
    } cases[] = {
        {"https://minio.example:9000", "", 0, true},
        {"http://[::1]:9000", "", 0, true},
        {"", "10.1.2.3", 9000, true},
        {"minio.example:9000", "", 0, false},  // no "://": no endpoint at registration
        {"file:///etc/passwd", "", 0, false},
        {"ftp://minio.example", "", 0, false},
        {"https://minio.example:9000/path", "", 0, false},
        {"https://user:pw@minio.example", "", 0, false},
        {"https://minio.example?x=1", "", 0, false},
        {"https://", "", 0, false},
        {"https://minio example", "", 0, false},
        {"", "", 0, false},
    };
    for (const auto& c : cases) {
        // The address text goes in beside the endpoint because host_port and secure alone could
        // not tell an ftp address from an http one.
        const auto checked = check_endpoint(c.address, registration_endpoint(c.address, c.ipaddress, c.port));
        EXPECT_EQ(checked.ok(), c.passes) << c.address;
        if (!checked.ok()) {
            EXPECT_TRUE(checked.error().is(ErrorKind::invalid_input)) << c.address;
        }
    }
}

// Names have 3 to 63 characters: "abc" and 63 letters pass, "ab" and 64 letters fail. A slash,
// question mark or percent sign is refused, as it would change the meaning of a URL that holds the
// name.
TEST(BucketName, FollowsTheStorageNamingRules) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"bucket1", true},  {"my.bucket-2", true}, {"abc", true},
                 {"ab", false},      {"Bucket", false},     {"-bucket", false},
                 {"bucket-", false}, {"my..bucket", false}, {"192.168.1.1", false},
                 {"a/b/c", false},   {"b?x=1", false},      {"b%2f", false},
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(check_bucket_name(c.name).ok(), c.valid) << c.name;
    EXPECT_TRUE(check_bucket_name(std::string(63, 'a')).ok());
    EXPECT_FALSE(check_bucket_name(std::string(64, 'a')).ok());
    // The slash is encoded too, so an encoded value stays one path segment, and a space becomes
    // %20 rather than a plus sign.
    EXPECT_EQ(percent_encode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(percent_encode("my.bucket-2"), "my.bucket-2");
}

// An empty text counts as 0 and is no failure. The largest 64-bit number still parses; one more is
// refused instead of wrapping round to 0. Signs, fractions and leading blanks are refused as well.
TEST(Space, WholeGibOrNothing) {
    EXPECT_EQ(parse_space(""), uint64_t{0});
    EXPECT_EQ(parse_space("200"), uint64_t{200});
    EXPECT_EQ(parse_space("18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(parse_space("18446744073709551616"));
    EXPECT_FALSE(parse_space("-1"));
    EXPECT_FALSE(parse_space("1.5"));
    EXPECT_FALSE(parse_space("abc"));
    EXPECT_FALSE(parse_space(" 1"));
}

// The quota is in bytes and the space in GiB. A quota of 0 sets no limit, and a space equal to the
// quota still fits. 2^34 GiB is 2^64 bytes, which would wrap to 0 in 64 bits and seem to fit; one
// GiB less is 2^64 - 2^30 bytes and does fit under UINT64_MAX.
TEST(Quota, SpaceMustFitWithoutOverflow) {
    constexpr uint64_t kGib = uint64_t{1} << 30;
    struct Case {
        uint64_t quota;
        uint64_t space;
        bool exceeds;
    } cases[] = {
        {100 * kGib, 200, true},
        {100 * kGib, 100, false},
        {100 * kGib, 0, false},
        {0, 200, false},
        {100 * kGib, 101, true},
        {0, UINT64_MAX, false},
        {UINT64_MAX, uint64_t{1} << 34, true},  // 2^34 GiB does not fit 64 bits: never "fits"
        {UINT64_MAX, (uint64_t{1} << 34) - 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(exceeds_quota(c.quota, c.space), c.exceeds) << c.quota << " " << c.space;
}

TEST(AdminAnswers, ReadOnlyTheNamedValues) {
    EXPECT_EQ(*quota_from_json(R"({"quota":107374182400,"quotatype":"hard"})"), 107374182400u);
    // A quota of 0 gives way to the size field, hence 5; with neither field present the result is
    // 0, not an error.
    EXPECT_EQ(*quota_from_json(R"({"quota":0,"size":5})"), 5u);
    EXPECT_EQ(*quota_from_json(R"({})"), 0u);
    EXPECT_FALSE(quota_from_json("quota: lots").ok());
    EXPECT_FALSE(quota_from_json(R"({"quota":-1})").ok());
    EXPECT_FALSE(quota_from_json(R"({"quota":"5"})").ok());

    // b1 stands in both objects and bucketsUsageInfo wins, so it has 42 and not 1. b2 is found
    // only in bucketsSizes. An unknown bucket reads as 0, so a caller cannot tell it from an empty
    // one.
    auto usage = data_usage_from_json(R"({"bucketsUsageInfo":{"b1":{"size":42}},"bucketsSizes":{"b1":1,"b2":7}})");
    ASSERT_TRUE(usage.ok());
    EXPECT_EQ(usage->size_of("b1"), 42u);
    EXPECT_EQ(usage->size_of("b2"), 7u);
    EXPECT_EQ(usage->size_of("b3"), 0u);
    EXPECT_FALSE(data_usage_from_json("[]").ok());
    // One negative size makes the whole answer fail; it is neither skipped nor turned into a huge
    // unsigned number.
    EXPECT_FALSE(data_usage_from_json(R"({"bucketsSizes":{"b1":-4}})").ok());
}

}  // namespace
}  // namespace jox::objstore
