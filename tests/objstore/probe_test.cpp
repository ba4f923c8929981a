// The liveness probe against the loopback double: any HTTP answer is alive, transport failures are
// not, and simultaneous probes of one address share one request.
#include "objstore/probe.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "doubles/objstore/objstore_double.hpp"
#include "objstore/storage_client.hpp"

namespace jox::objstore {
namespace {

using test::ObjstoreDouble;

outbound::TransferLimits quick_limits() {
    outbound::TransferLimits limits = storage_limits();
    limits.total = std::chrono::milliseconds(1500);
    return limits;
}

class ProbeDouble : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.running()); }
    ObjstoreDouble server_;
    Prober prober_{quick_limits()};
};

TEST_F(ProbeDouble, AnyHttpAnswerIsAlive) {
    for (int status : {200, 403, 500}) {
        server_.configure({{"probe_status", status}});
        EXPECT_TRUE(prober_.link_s3(server_.base_url()).ok()) << status;
    }
    const auto stats = server_.stats();
    ASSERT_EQ(stats["probe"], 3);
    // The Timestamp header carries the Unix time in whole seconds.
    const std::string stamp = stats["probe_timestamps"][0];
    const long long sent = std::stoll(stamp);
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(std::llabs(now - sent), 60);
}

TEST_F(ProbeDouble, RedirectsAndHugeBodiesAreAnswersNotFollowedNorRead) {
    server_.configure({{"probe_redirect", "http://127.0.0.1:1/elsewhere"}});
    EXPECT_TRUE(prober_.link_s3(server_.base_url()).ok());
    server_.configure({{"probe_redirect", ""}, {"probe_big_body", true}});
    EXPECT_TRUE(prober_.link_s3(server_.base_url()).ok());
    EXPECT_EQ(server_.stats()["probe"], 2);
}

TEST_F(ProbeDouble, NoAnswerIsAnError) {
    struct Case {
        std::string address;
        ErrorKind kind;
    } cases[] = {
        {"http://127.0.0.1:1/", ErrorKind::unavailable},  // nothing listens
        {server_.host_port(), ErrorKind::invalid_input},  // not a URL with a scheme
        {"file:///etc/passwd", ErrorKind::invalid_input},
        {"gopher://127.0.0.1:70/", ErrorKind::invalid_input},
        {"", ErrorKind::invalid_input},
    };
    for (const auto& c : cases) {
        auto probed = prober_.link_s3(c.address);
        ASSERT_FALSE(probed.ok()) << c.address;
        EXPECT_TRUE(probed.error().is(c.kind)) << c.address << ": " << probed.message();
    }
    EXPECT_EQ(server_.stats()["probe"], 0);
}

// 0.0.0.0 would reach the double on this machine, 169.254.169.254 is the cloud metadata address: the
// probe of a miner connects to neither.
TEST_F(ProbeDouble, LinkLocalAndUnspecifiedAddressesAreNeverContacted) {
    const std::string port = server_.host_port().substr(server_.host_port().rfind(':') + 1);
    for (const std::string& address : {"http://0.0.0.0:" + port + "/", std::string("http://169.254.169.254/")}) {
        EXPECT_FALSE(prober_.link_s3(address).ok()) << address;
    }
    EXPECT_EQ(server_.stats()["probe"], 0);
    EXPECT_TRUE(prober_.link_s3("http://localhost:" + port + "/").ok());  // a name for loopback stays allowed
}

TEST_F(ProbeDouble, AHostThatNeverAnswersEndsAtTheTimeLimit) {
    server_.configure({{"probe_hang", true}});
    auto probed = prober_.link_s3(server_.base_url());
    ASSERT_FALSE(probed.ok());
    EXPECT_TRUE(probed.error().is(ErrorKind::unavailable));
}

TEST_F(ProbeDouble, SimultaneousProbesOfOneAddressShareOneRequest) {
    server_.configure({{"probe_delay_ms", 1000}});
    Prober prober(storage_limits());
    Status first;
    Status second;
    std::thread a([&] { first = prober.link_s3(server_.base_url()); });
    // The second probe starts once the first one's request has reached the server.
    while (server_.stats()["probe"] == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::thread b([&] { second = prober.link_s3(server_.base_url()); });
    a.join();
    b.join();
    EXPECT_TRUE(first.ok());
    EXPECT_TRUE(second.ok());
    EXPECT_EQ(server_.stats()["probe"], 1);
    // Once it ended, the next probe asks again.
    EXPECT_TRUE(prober.link_s3(server_.base_url()).ok());
    EXPECT_EQ(server_.stats()["probe"], 2);
}

}  // namespace
}  // namespace jox::objstore
