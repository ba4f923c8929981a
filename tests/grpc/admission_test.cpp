// gRPC calls under pressure: a full worker queue answers RESOURCE_EXHAUSTED, a call whose grpc-timeout
// has run out answers DEADLINE_EXCEEDED without running its method.
#include <atomic>
#include <fstream>
#include <future>

#include "echo_service.hpp"
#include "grpc/framing.hpp"
#include "net/h2_client.hpp"

namespace jox::grpc::testing {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

const Fields kGrpcFields{{"content-type", "application/grpc"}, {"te", "trailers"}};

TEST(GrpcTimeout, ParsesEveryUnitAndRefusesMalformedValues) {
    using namespace std::chrono;
    EXPECT_EQ(parse_grpc_timeout("1H"), hours(1));
    EXPECT_EQ(parse_grpc_timeout("2M"), minutes(2));
    EXPECT_EQ(parse_grpc_timeout("3S"), seconds(3));
    EXPECT_EQ(parse_grpc_timeout("40m"), milliseconds(40));
    EXPECT_EQ(parse_grpc_timeout("5u"), microseconds(5));
    EXPECT_EQ(parse_grpc_timeout("99999999n"), nanoseconds(99999999));
    EXPECT_GT(*parse_grpc_timeout("99999999H"), hours(1'000'000));  // clamped, not overflowed
    for (const char* bad : {"", "S", "1", "123456789S", "1x", "-1S", " 1S", "1.5S"})
        EXPECT_FALSE(parse_grpc_timeout(bad).has_value()) << bad;
}

// The echo service beside an HTTP route "/wait" that blocks until released, on one worker thread.
struct BusyEchoServer {
    std::unique_ptr<Server> grpc = std::make_unique<Server>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> method_runs{0};
    net::testing::RunningServer running;

    explicit BusyEchoServer(std::size_t queue) {
        grpc->add_method<jox::test::EchoRequest, jox::test::EchoReply>(
            "/jox.test.Echo/Say", [this](const jox::test::EchoRequest& request) {
                ++method_runs;
                return say(request);
            });
        net::ServerOptions options;
        options.worker_threads = 1;
        options.max_queued_requests = queue;
        options.early_answer = combined_early_answer(*grpc);
        options.busy_answer = combined_busy_answer();
        running = net::testing::serve(combined_handler(*grpc,
                                                       [this](net::Request& request) {
                                                           if (request.path() == "/wait") {
                                                               started.set_value();
                                                               released.wait();
                                                           }
                                                           return http_route(request);
                                                       }),
                                      options);
    }
};

std::string framed_echo(const std::string& text) {
    jox::test::EchoRequest request;
    request.set_text(text);
    return frame_message(request.SerializeAsString());
}

TEST(GrpcAdmission, FullQueueAnswersResourceExhausted) {
    BusyEchoServer server(1);
    net::testing::H2Client blocker(server.running.port);
    auto blocked = blocker.request("GET", "/wait");
    server.started.get_future().wait();

    net::testing::H2Client client(server.running.port);
    auto queued = client.request("POST", "/jox.test.Echo/Say", kGrpcFields);
    auto refused = client.request("POST", "/jox.test.Echo/Say", kGrpcFields);
    ASSERT_TRUE(client.wait_closed(refused));
    EXPECT_EQ(client.stream(refused).headers["grpc-status"], "8");
    EXPECT_EQ(client.stream(refused).status, 200);

    server.release.set_value();
    ASSERT_TRUE(client.wait_closed(queued));
    ASSERT_TRUE(blocker.wait_closed(blocked));
    EXPECT_EQ(server.method_runs.load(), 0);  // the queued call had no body: refused before its method
}

TEST(GrpcAdmission, ExpiredDeadlineAnswersDeadlineExceededWithoutRunningTheMethod) {
    BusyEchoServer server(16);
    std::string body = framed_echo("hi");
    std::string file = ::testing::TempDir() + "grpc_deadline_" + std::to_string(server.running.port);
    std::ofstream(file, std::ios::binary) << body;
    auto expired = net::testing::run_command(
        "curl -s -i --http2-prior-knowledge -H 'Content-Type: application/grpc' -H 'TE: trailers' "
        "-H 'grpc-timeout: 1n' --data-binary @" + file + " " + server.running.base() + "/jox.test.Echo/Say");
    auto in_time = net::testing::run_command(
        "curl -s -i --http2-prior-knowledge -H 'Content-Type: application/grpc' -H 'TE: trailers' "
        "-H 'grpc-timeout: 10S' --data-binary @" + file + " " + server.running.base() + "/jox.test.Echo/Say");
    std::remove(file.c_str());
    EXPECT_NE(expired.output.find("grpc-status: 4"), std::string::npos) << expired.output;
    EXPECT_NE(in_time.output.find("grpc-status: 0"), std::string::npos) << in_time.output;
    EXPECT_EQ(server.method_runs.load(), 1);
}

}  // namespace
}  // namespace jox::grpc::testing
