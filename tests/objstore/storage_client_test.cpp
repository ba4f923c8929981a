// The signed requests to a miner's server against the loopback double, which checks every signature
// with its own signer; and the registration's bucket and quota check.
#include "objstore/storage_client.hpp"

#include <gtest/gtest.h>

#include "doubles/objstore/objstore_double.hpp"
#include "frame/json.hpp"
#include "objstore/bucket_check.hpp"

namespace jox::objstore {
namespace {

using test::ObjstoreDouble;

constexpr uint64_t kGib = uint64_t{1} << 30;

// One double serves the whole suite, so its state would pass from test to test. SetUp therefore
// resets it and sets the buckets again before each test, which also lets the tests compare request
// counts with exact numbers.
class StorageDouble : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new ObjstoreDouble(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->running()) << "object-storage double did not start";
        server_->reset();
        // "hidden" has a size of 9 but is not listed, so the usage answer leaves it out.
        server_->configure({{"buckets",
                             {{"bucket1", {{"quota", 100 * kGib}, {"size", 4096}}},
                              {"open-bucket", {{"quota", 0}, {"size", 7}}},
                              {"hidden", {{"quota", 0}, {"size", 9}, {"listed", false}}}}}});
    }

    // Caps a whole transfer at 3 s, so that a request left without an answer fails the test soon
    // instead of holding it up.
    static outbound::TransferLimits short_limits() {
        outbound::TransferLimits limits = storage_limits();
        limits.total = std::chrono::seconds(3);
        return limits;
    }
    StorageClient client(const std::string& secret = ObjstoreDouble::kSecretKey) {
        const std::string address = server_->base_url();
        auto made = StorageClient::create(address, registration_endpoint(address, "", 0),
                                          Credentials{ObjstoreDouble::kAccessKey, secret}, short_limits());
        EXPECT_TRUE(made.ok());
        return std::move(*made);
    }
    // BucketCheck is filled by position: the two keys, bucket, ipaddress, address, port and space.
    // Most are strings, so the compiler would not notice two of them swapped. Here ipaddress is
    // empty and the port 0, which leaves the endpoint to the address.
    BucketCheck check(const std::string& bucket, const std::string& space) {
        return BucketCheck{
            ObjstoreDouble::kAccessKey, ObjstoreDouble::kSecretKey, bucket, "", server_->base_url(), 0, space};
    }

    static ObjstoreDouble* server_;
};
ObjstoreDouble* StorageDouble::server_ = nullptr;

TEST_F(StorageDouble, SignedRequestsPassTheIndependentCheck) {
    auto c = client();
    auto exists = c.bucket_exists("bucket1");
    ASSERT_TRUE(exists.ok()) << exists.message() << server_->stats().dump();
    EXPECT_TRUE(*exists);
    // A missing bucket is a successful answer of false, not an error; the dereference relies on
    // that.
    EXPECT_EQ(*c.bucket_exists("nobucket"), false);
    EXPECT_EQ(*c.bucket_quota("bucket1"), 100 * kGib);
    auto usage = c.data_usage();
    ASSERT_TRUE(usage.ok()) << usage.message();
    EXPECT_EQ(usage->size_of("bucket1"), 4096u);
    EXPECT_EQ(usage->size_of("hidden"), 0u);
    const SortedJson stats = server_->stats();
    EXPECT_EQ(stats["bad_signature"], 0);
    // One HEAD for each of the two bucket_exists() calls; the quota and usage requests do not add
    // to this count.
    EXPECT_EQ(stats["head"], 2);
}

// A refused signature has to come back as an error: an answer of false would wrongly tell the
// caller that the bucket does not exist. The error text must not carry the secret key.
TEST_F(StorageDouble, AWrongSecretKeyFailsTheCheck) {
    auto c = client("not-the-secret");
    auto exists = c.bucket_exists("bucket1");
    ASSERT_FALSE(exists.ok());
    EXPECT_TRUE(exists.error().is(ErrorKind::unavailable));
    EXPECT_EQ(exists.message().find("not-the-secret"), std::string::npos);
    EXPECT_FALSE(c.data_usage().ok());
    // bucket_exists() and data_usage() are each refused once, so neither sends its request again.
    EXPECT_EQ(server_->stats()["bad_signature"], 2);
}

// configure() with only usage_mode keeps the buckets set in SetUp, so the size must still come out
// as 4096 from the other form of answer. A failing server must give an error, since an empty usage
// would read as a bucket of size 0.
TEST_F(StorageDouble, UsageOfOlderServersAndFailures) {
    server_->configure({{"usage_mode", "sizes_only"}});
    EXPECT_EQ(client().data_usage()->size_of("bucket1"), 4096u);
    server_->configure({{"usage_mode", "fail"}});
    EXPECT_FALSE(client().data_usage().ok());
}

TEST_F(StorageDouble, RegistrationCheckTable) {
    // The check returns a reason, and an empty one means it passed. A quota that cannot be read
    // does not block a registration, so those rows pass with a space of 200 that the 100 GiB quota
    // would refuse. 17179869184 is 2^34 GiB, or 2^64 bytes, one more than 64 bits hold.
    struct Case {
        const char* name;
        SortedJson behaviour;
        const char* bucket;
        const char* space;
        std::string reason;  // empty: passes
    } cases[] = {
        {"quota 100 GiB, space 200", SortedJson::object(), "bucket1", "200", kSpaceExceedsQuota},
        {"quota 100 GiB, space 100", SortedJson::object(), "bucket1", "100", ""},
        {"no quota set", SortedJson::object(), "open-bucket", "200", ""},
        {"quota not readable", {{"quota_mode", "fail"}}, "bucket1", "200", ""},
        {"quota answer not JSON", {{"quota_mode", "not_json"}}, "bucket1", "200", ""},
        {"space beyond 64 bits", SortedJson::object(), "bucket1", "17179869184", kSpaceExceedsQuota},
        {"bucket missing", SortedJson::object(), "nobucket", "1", kBucketNotFound},
    };
    for (const auto& c : cases) {
        // Without the reset a quota_mode would last into the next rows: with "not_json" still set,
        // the row for a space beyond 64 bits would skip the quota and pass.
        server_->reset();
        server_->configure({{"buckets", {{"bucket1", {{"quota", 100 * kGib}}}, {"open-bucket", {{"quota", 0}}}}}});
        if (!c.behaviour.empty()) server_->configure(c.behaviour);
        EXPECT_EQ(link_s3_bucket(check(c.bucket, c.space), short_limits()), c.reason) << c.name;
    }
}

TEST_F(StorageDouble, RegistrationCheckRefusesBadInputBeforeAnyRequest) {
    struct Case {
        const char* name;
        BucketCheck check;
    } cases[] = {
        {"address without scheme",
         {ObjstoreDouble::kAccessKey, ObjstoreDouble::kSecretKey, "bucket1", "", server_->host_port(), 0, "1"}},
        {"file address",
         {ObjstoreDouble::kAccessKey, ObjstoreDouble::kSecretKey, "bucket1", "", "file:///etc/passwd", 0, "1"}},
        {"bucket with a path",
         {ObjstoreDouble::kAccessKey, ObjstoreDouble::kSecretKey, "bucket1/../x", "", server_->base_url(), 0, "1"}},
        {"space not a number",
         {ObjstoreDouble::kAccessKey, ObjstoreDouble::kSecretKey, "bucket1", "", server_->base_url(), 0, "12GB"}},
    };
    for (const auto& c : cases) EXPECT_NE(link_s3_bucket(c.check, short_limits()), "") << c.name;
    // A reason alone would not show when the check refused. The zero count shows that no bucket
    // request reached the double, even in the rows whose address is its own.
    EXPECT_EQ(server_->stats()["head"], 0);
}

// With an empty address the endpoint is ipaddress:port without TLS, which suits the double as it
// speaks plain HTTP. The HEAD count proves that the request went there.
TEST_F(StorageDouble, EmptyAddressReachesIpaddressAndPort) {
    BucketCheck c{
        ObjstoreDouble::kAccessKey, ObjstoreDouble::kSecretKey, "bucket1", "127.0.0.1", "", server_->port(), "1"};
    EXPECT_EQ(link_s3_bucket(c, short_limits()), "");
    EXPECT_EQ(server_->stats()["head"], 1);
}

}  // namespace
}  // namespace jox::objstore
