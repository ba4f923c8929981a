// The transport against real gRPC clients: grpc++ stubs and python3-grpcio.
#include <future>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include "echo_service.hpp"
#include "echo_test.grpc.pb.h"

namespace jox::grpc::testing {
namespace {

// Each call makes a new plaintext channel. Tests declare the server before the stub, so the stub
// and its channel are destroyed while the server still exists.
std::unique_ptr<jox::test::Echo::Stub> stub_for(const EchoServer& server) {
    return jox::test::Echo::NewStub(::grpc::CreateChannel(server.target(), ::grpc::InsecureChannelCredentials()));
}

TEST(GrpcClient, UnaryCallSucceedsWithStatusInTrailers) {
    EchoServer server;
    auto stub = stub_for(server);
    ::grpc::ClientContext context;
    jox::test::EchoRequest request;
    request.set_text("hello");
    request.set_payload(std::string(100000, 'p'));  // several DATA frames
    jox::test::EchoReply reply;
    auto status = stub->Say(&context, request, &reply);
    ASSERT_TRUE(status.ok()) << status.error_code() << " " << status.error_message();
    EXPECT_EQ(reply.text(), "echo: hello");
    // The server counts the payload bytes it decoded, so a lost or repeated DATA frame would
    // change this number or break the message.
    EXPECT_EQ(reply.payload_size(), 100000);
    auto initial = context.GetServerInitialMetadata();
    EXPECT_EQ(initial.count("grpc-status"), 0u);  // status came in the trailers, not the headers
}

// A non-zero fail_code makes say() return a Status instead of a reply, and 5 is NOT_FOUND. The
// message holds a percent sign and a three-byte UTF-8 check mark, which travel percent-encoded in
// grpc-message, so it only matches if the escapes written by the server are undone by a real
// client.
TEST(GrpcClient, HandlerStatusReachesTheClient) {
    EchoServer server;
    auto stub = stub_for(server);
    ::grpc::ClientContext context;
    jox::test::EchoRequest request;
    request.set_fail_code(5);
    request.set_fail_message("order 7 not found: 100% sure \xe2\x9c\x93");
    jox::test::EchoReply reply;
    auto status = stub->Say(&context, request, &reply);
    EXPECT_EQ(status.error_code(), ::grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(status.error_message(), "order 7 not found: 100% sure \xe2\x9c\x93");
}

// Two separate lookups fail here: a known service without the method, and a service that is not
// registered at all. Both give UNIMPLEMENTED, and only the message tells them apart.
TEST(GrpcClient, UnknownMethodAndServiceAreUnimplemented) {
    EchoServer server;
    auto stub = stub_for(server);
    {
        ::grpc::ClientContext context;
        jox::test::EchoReply reply;
        auto status = stub->Other(&context, jox::test::EchoRequest{}, &reply);
        EXPECT_EQ(status.error_code(), ::grpc::StatusCode::UNIMPLEMENTED);
        EXPECT_EQ(status.error_message(), "unknown method Other for service jox.test.Echo");
    }
    ::grpc::GenericStub generic(::grpc::CreateChannel(server.target(), ::grpc::InsecureChannelCredentials()));
    ::grpc::ClientContext context;
    // Carries the status from the library's callback thread back to the test.
    std::promise<::grpc::Status> done;
    ::grpc::ByteBuffer reply;
    ::grpc::Slice slice(std::string("\x0a\x01x", 3));
    ::grpc::ByteBuffer request(&slice, 1);
    // The generic stub takes the method as a path, so it can call a service that has no generated
    // stub. The request is a ready-made message: field 1, length 1, "x".
    generic.UnaryCall(&context, "/jox.nothing.Service/Call", ::grpc::StubOptions(), &request, &reply,
                      [&](::grpc::Status status) { done.set_value(status); });
    // Waits for the callback, which also keeps the context, the buffers and the promise alive
    // until the call has finished with them.
    auto status = done.get_future().get();
    EXPECT_EQ(status.error_code(), ::grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(status.error_message(), "unknown service jox.nothing.Service");
}

// 5 MiB is 5242880 bytes, over the 4194304-byte message limit but well under the listener's 64 MiB
// body limit, so the refusal comes from the gRPC layer.
TEST(GrpcClient, TooLargeMessageIsResourceExhausted) {
    EchoServer server;
    auto stub = stub_for(server);
    ::grpc::ClientContext context;
    jox::test::EchoRequest request;
    request.set_payload(std::string(5u << 20, 'z'));
    jox::test::EchoReply reply;
    auto status = stub->Say(&context, request, &reply);
    EXPECT_EQ(status.error_code(), ::grpc::StatusCode::RESOURCE_EXHAUSTED) << status.error_message();
    // The connection and the server stay usable.
    ::grpc::ClientContext again;
    jox::test::EchoRequest small;
    small.set_text("after");
    // A ClientContext serves one call only, hence the second one; the stub is the same, so the
    // call goes over the same channel as the refused one.
    auto ok = stub->Say(&again, small, &reply);
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(reply.text(), "echo: after");
}

TEST(GrpcClient, MessageOverTheBodyLimitIsRefusedFromItsPrefix) {
    EchoServer server;
    auto stub = stub_for(server);
    ::grpc::ClientContext context;
    jox::test::EchoRequest request;
    // Over the listener's 64 MiB body limit: buffering it would answer HTTP 413, not RESOURCE_EXHAUSTED.
    request.set_payload(std::string(70u << 20, 'z'));
    jox::test::EchoReply reply;
    auto status = stub->Say(&context, request, &reply);
    EXPECT_EQ(status.error_code(), ::grpc::StatusCode::RESOURCE_EXHAUSTED) << status.error_message();
    // 70 MiB is 73400320 bytes of payload. The protobuf field adds one tag byte and a four-byte
    // length, which gives the 73400325 that the prefix declares.
    EXPECT_EQ(status.error_message(), "grpc: received message larger than max (73400325 vs. 4194304)");
}

// The 32 threads share one stub, which is allowed, but each has its own context, request and
// reply. Every call sends its own number, so an answer delivered to the wrong call shows as a
// mismatch.
TEST(GrpcClient, ManyConcurrentCallsOnOneChannel) {
    EchoServer server;
    auto stub = stub_for(server);
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 32; ++i)
        calls.push_back(std::async(std::launch::async, [&stub, i] {
            ::grpc::ClientContext context;
            jox::test::EchoRequest request;
            request.set_text(std::to_string(i));
            jox::test::EchoReply reply;
            auto status = stub->Say(&context, request, &reply);
            return status.ok() ? reply.text() : "error " + status.error_message();
        }));
    // Futures are read in the order of their numbers, whatever order the calls finish in. A failed
    // call yields "error ..." and so fails the comparison with its status message shown.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(calls[i].get(), "echo: " + std::to_string(i));
}

TEST(GrpcClient, PythonClient) {
    EchoServer server;
    // The two macros are string literals joined to their neighbours at compile time. Standard
    // error is folded into the output, so a Python traceback appears in the failure text.
    auto result = net::testing::run_command("/usr/bin/python3 " GRPC_ECHO_PY_CLIENT " " GRPC_ECHO_PY_DIR " " +
                                            std::to_string(server.running.port) + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    // The whole output is compared, so a missing, extra or reordered line fails as well.
    EXPECT_EQ(result.output,
              "ok echo: from python OK\n"
              "error NOT_FOUND missing order\n"
              "error UNIMPLEMENTED unknown method Other for service jox.test.Echo\n"
              "error RESOURCE_EXHAUSTED\n");
}

}  // namespace
}  // namespace jox::grpc::testing
