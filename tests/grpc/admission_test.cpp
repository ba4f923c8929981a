// gRPC calls under pressure: a full worker queue answers RESOURCE_EXHAUSTED, a call whose grpc-timeout
// has run out answers DEADLINE_EXCEEDED without running its method, and one whose method is still
// running or waiting for a worker at its deadline is answered then.
#include <atomic>
#include <chrono>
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

// The echo service beside an HTTP route "/wait" that blocks until released, on one worker thread. A
// call with the text "hold" blocks its method the same way.
struct BusyEchoServer {
    std::unique_ptr<Server> grpc = std::make_unique<Server>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::promise<void> method_held;
    std::atomic<int> method_runs{0};
    net::testing::RunningServer running;

    explicit BusyEchoServer(std::size_t queue) {
        grpc->add_method<jox::test::EchoRequest, jox::test::EchoReply>("/jox.test.Echo/Say",
                                                                       [this](const jox::test::EchoRequest& request) {
                                                                           ++method_runs;
                                                                           if (request.text() == "hold") {
                                                                               method_held.set_value();
                                                                               released.wait();
                                                                           }
                                                                           return say(request);
                                                                       });
        net::ServerOptions options;
        options.worker_threads = 1;
        options.max_queued_requests = queue;
        options.early_answer = combined_early_answer(*grpc);
        options.deadline = combined_deadline();
        options.refusal_answer = combined_refusal_answer();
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

// A unary Say call by curl, which knows nothing of gRPC deadlines: what it shows is what the listener
// sent. Its answer's headers and trailers, as text.
std::string call_with_timeout(const BusyEchoServer& server, const std::string& text, const std::string& timeout) {
    std::string file = ::testing::TempDir() + "grpc_deadline_" + std::to_string(server.running.port) + "_" + text;
    std::ofstream(file, std::ios::binary) << framed_echo(text);
    auto result = net::testing::run_command(
        "curl -s -i --max-time 20 --http2-prior-knowledge -H 'Content-Type: application/grpc' -H 'TE: trailers' "
        "-H 'grpc-timeout: " +
        timeout + "' --data-binary @" + file + " " + server.running.base() + "/jox.test.Echo/Say");
    std::remove(file.c_str());
    return result.output;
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
    auto expired = call_with_timeout(server, "hi", "1n");
    auto in_time = call_with_timeout(server, "hi", "10S");
    EXPECT_NE(expired.find("grpc-status: 4"), std::string::npos) << expired;
    EXPECT_NE(in_time.find("grpc-status: 0"), std::string::npos) << in_time;
    EXPECT_EQ(server.method_runs.load(), 1);
}

TEST(GrpcAdmission, DeadlineAnswerLeavesAtTheDeadlineWhileTheMethodStillRuns) {
    using namespace std::chrono_literals;
    BusyEchoServer server(16);
    auto call = std::async(std::launch::async, [&] {
        auto began = std::chrono::steady_clock::now();
        auto output = call_with_timeout(server, "hold", "200m");
        return std::make_pair(output, std::chrono::steady_clock::now() - began);
    });
    server.method_held.get_future().wait();
    auto [held, took] = call.get();  // the method is still held: the answer cannot have waited for it
    EXPECT_NE(held.find("grpc-status: 4"), std::string::npos) << held;
    EXPECT_LT(took, 30s);  // the structural proof is above; this only catches a deadline that never fires
    server.release.set_value();
    // The method's late result is dropped without harm: the next call is answered as usual.
    auto next = call_with_timeout(server, "hi", "10S");
    EXPECT_NE(next.find("grpc-status: 0"), std::string::npos) << next;
    EXPECT_EQ(server.method_runs.load(), 2);
}

TEST(GrpcAdmission, CallStillQueuedAtItsDeadlineIsAnsweredThenAndNeverRuns) {
    BusyEchoServer server(16);
    net::testing::H2Client blocker(server.running.port);
    auto blocked = blocker.request("GET", "/wait");
    server.started.get_future().wait();  // the one worker is held from here on
    auto queued = call_with_timeout(server, "hi", "200m");
    EXPECT_NE(queued.find("grpc-status: 4"), std::string::npos) << queued;
    server.release.set_value();
    ASSERT_TRUE(blocker.wait_closed(blocked));
    auto next = call_with_timeout(server, "hi", "10S");
    EXPECT_NE(next.find("grpc-status: 0"), std::string::npos) << next;
    EXPECT_EQ(server.method_runs.load(), 1);  // the later call only
}

TEST(GrpcAdmission, DeadlineFiresWhileTheBodyStillArrives) {
    BusyEchoServer server(16);
    net::testing::H2Client client(server.running.port);
    Fields fields = kGrpcFields;
    fields.emplace_back("grpc-timeout", "200m");
    auto call = client.request("POST", "/jox.test.Echo/Say", fields, 3, false);  // the body never ends
    ASSERT_TRUE(client.wait_closed(call));
    EXPECT_EQ(client.stream(call).status, 200);
    EXPECT_EQ(client.stream(call).headers["grpc-status"], "4");
    EXPECT_EQ(server.method_runs.load(), 0);
    auto next = call_with_timeout(server, "hi", "10S");
    EXPECT_NE(next.find("grpc-status: 0"), std::string::npos) << next;
}

TEST(GrpcAdmission, ErrorTextsQuoteOnlyAnExcerpt) {
    BusyEchoServer server(16);
    net::testing::H2Client client(server.running.port);
    const std::string long_type = "application/grpc-" + std::string(60000, 'c');
    const std::string long_method = "/jox.test.Echo/" + std::string(60000, 'm');
    auto type = client.request("POST", "/jox.test.Echo/Say", {{"content-type", long_type}, {"te", "trailers"}});
    auto method = client.request("POST", long_method, kGrpcFields);
    auto service = client.request("POST", "/" + std::string(60000, 's') + "/Say", kGrpcFields);
    for (auto id : {type, method, service}) ASSERT_TRUE(client.wait_closed(id));
    EXPECT_EQ(client.stream(type).headers["grpc-status"], "3");
    EXPECT_EQ(client.stream(method).headers["grpc-status"], "12");
    EXPECT_EQ(client.stream(service).headers["grpc-status"], "12");
    for (auto id : {type, method, service}) {
        const auto& message = client.stream(id).headers["grpc-message"];
        EXPECT_LT(message.size(), 200u) << message.substr(0, 300);
        EXPECT_NE(message.find("bytes cut"), std::string::npos) << message.substr(0, 300);
    }
}

}  // namespace
}  // namespace jox::grpc::testing
