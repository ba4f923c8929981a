/*
 * Runs a gRPC method and a plain HTTP route on one local listener for the tests to call. A request
 * goes through the combined handler, which gives gRPC calls to say() and other requests to
 * http_route(). The request itself chooses the outcome of say(): a non-zero fail_code comes back
 * as the status, otherwise the text is echoed with the payload's size.
 */
#pragma once
// The test service served through the listener: gRPC "/jox.test.Echo/Say" beside an HTTP handler that
// answers 404 with the body "http route".
#include <memory>

#include "echo_test.pb.h"
#include "grpc/server.hpp"
#include "net/test_support.hpp"

namespace jox::grpc::testing {

inline std::variant<jox::test::EchoReply, Status> say(const jox::test::EchoRequest& request) {
    if (request.fail_code() != 0) return Status{request.fail_code(), request.fail_message()};
    jox::test::EchoReply reply;
    reply.set_text("echo: " + request.text());
    reply.set_payload_size(static_cast<std::int64_t>(request.payload().size()));
    return reply;
}

inline net::Response http_route(net::Request& request) {
    net::Response response;
    response.status = 404;
    response.headers.add("Content-Type", "text/plain");
    response.body = "http route";
    return response;
}

struct EchoServer {
    // Declared before the listener so that it is destroyed after it.
    std::unique_ptr<Server> grpc = std::make_unique<Server>();
    net::testing::RunningServer running;

    EchoServer() {
        // The method is registered before serve() starts the listener, so no call can arrive ahead
        // of it.
        grpc->add_method<jox::test::EchoRequest, jox::test::EchoReply>("/jox.test.Echo/Say", say);
        net::ServerOptions options;
        options.early_answer = combined_early_answer(*grpc);
        options.deadline = combined_deadline();
        running = net::testing::serve(combined_handler(*grpc, http_route), options);
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(running.port); }
};

}  // namespace jox::grpc::testing
