// The node transport verifies TLS certificates: a node whose certificate the system does not trust
// is refused, never spoken to.
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <gtest/gtest.h>

#include "chain/http_transport.hpp"
#include "doubles/http_double/http_double.hpp"

namespace jox::chain {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A self-signed certificate made for this test only, in its own temporary folder.
struct SelfSignedCert {
    // Owned by this object: the constructor creates the folder and the destructor removes it with
    // the key and certificate inside, so the object must outlive their use.
    std::filesystem::path dir;
    SelfSignedCert() {
        // Process id and test name keep parallel runs apart. current_test_info() is null outside a
        // running test, so create this object inside a test body.
        auto name = "chain_tls_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(dir);
        // -nodes leaves the key without a passphrase, so the server can load it without a prompt.
        // The openssl program must be installed.
        std::string cmd =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=127.0.0.1 -keyout " +
            (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
        // EXPECT is used because ASSERT returns from its function, which a constructor does not
        // allow.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    ~SelfSignedCert() { std::filesystem::remove_all(dir); }
};

TEST(ChainTransport, RefusesANodeWithAnUntrustedCertificate) {
    SelfSignedCert cert;
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.use_certificate_chain_file((cert.dir / "cert.pem").string());
    tls.use_private_key_file((cert.dir / "key.pem").string(), asio::ssl::context::pem);
    // Port 0 lets the system pick a free port. Listening starts before the thread does, so an
    // early connection waits in the queue.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto port = acceptor.local_endpoint().port();
    bool handshake_done = false;
    std::thread server([&] {
        asio::ssl::stream<tcp::socket> stream(io, tls);
        boost::system::error_code ec;
        acceptor.accept(stream.next_layer(), ec);
        if (!ec) stream.handshake(asio::ssl::stream_base::server, ec);
        handshake_done = !ec;
    });
    auto answer = http_post("https://127.0.0.1:" + std::to_string(port) + "/v1/chain/get_info", "application/json",
                            "{}", TransportLimits{std::chrono::seconds(5), std::chrono::seconds(5)});
    // Joining first makes handshake_done readable without a lock. It also has to precede the
    // ASSERT, since leaving the test with a joinable thread would terminate the program.
    server.join();
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.message().find("certificate"), std::string::npos) << answer.message();
    EXPECT_FALSE(handshake_done);
}

TEST(ChainTransport, AnOversizedAnswerIsAnError) {
    test::HttpDouble node([](const test::HttpExchange&) {
        // 33u << 20 is 34603008 bytes, or 33 MiB, sent with status 200, so the status gives no
        // reason to fail.
        return test::HttpReply{200, "application/json", std::string(33u << 20, ' '), {}};
    });
    auto answer = http_post(node.base_url() + "/v1/chain/get_info", "application/json", "{}", TransportLimits{});
    EXPECT_FALSE(answer.ok());
}

// An unsupported scheme must come back as an error result, not as an exception.
TEST(ChainTransport, OnlyHttpAndHttps) {
    auto answer = http_post("file:///etc/passwd", "application/json", "{}", TransportLimits{});
    ASSERT_FALSE(answer.ok());
}

}  // namespace
}  // namespace jox::chain
