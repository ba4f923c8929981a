#pragma once
// Helpers of the listener tests: a served handler on a port chosen by the system, shell commands
// (curl, nghttp) and a raw TCP client.
#include <cstdio>
#include <memory>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "net/server.hpp"

namespace jox::net::testing {

struct RunningServer {
    std::unique_ptr<Server> server;
    unsigned short port = 0;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

inline RunningServer serve(Handler handler, ServerOptions options = {}) {
    options.host = "127.0.0.1";
    options.port = 0;
    RunningServer running;
    running.server = std::make_unique<Server>(std::move(options), std::move(handler));
    auto port = running.server->listen();
    EXPECT_TRUE(port.ok()) << (port.ok() ? "" : port.message());
    if (port.ok()) running.port = *port;
    running.server->start();
    return running;
}

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command and collects its standard output.
inline CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Writes `bytes` on a fresh connection and reads until the server closes it.
inline std::string raw_exchange(unsigned short port, const std::string& bytes) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(socket, boost::asio::buffer(bytes));
    std::string answer;
    boost::system::error_code error;
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), error);
    return answer;
}

inline std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace jox::net::testing
