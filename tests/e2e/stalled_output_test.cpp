// The real process with a standard output that nobody reads: it goes on serving, its log files go on
// taking lines, the lines standard output could not take are counted and told, and a termination
// signal still ends it with the log files written.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "app/service_process.hpp"
#include "e2e/process_watch.hpp"

namespace jox::testing {
namespace {

using namespace jox::test;
using namespace std::chrono_literals;

constexpr const char* kPong = R"({"code":200,"message":"Response success","result":"pong success"})";
constexpr const char* kDroppedHere = "lines dropped here (the output did not keep up)";
// Each ping puts its request line and its log entry on standard output, about 270 bytes: these are
// several megabytes, far more than the pipe (64 KiB) and the service's buffers hold.
constexpr int kFloodPings = 20000;

// Pings on one HTTP/1.1 connection, sent a hundred at a time without waiting for the answers (`count` a
// multiple of a hundred); how many were answered (an answer that takes 10 s ends the count).
int pipelined_pings(unsigned short port, int count, const std::string& path) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval patience{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    constexpr int kBurst = 100;
    std::string burst;
    for (int i = 0; i < kBurst; ++i) burst += request;
    const std::string pong = "pong success";
    int answered = 0;
    std::string received;
    for (int sent = 0; sent < count && answered == sent; sent += kBurst) {
        if (::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(burst.size())) break;
        while (answered < sent + kBurst) {
            char buffer[65536];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
            for (auto at = received.find(pong); at != std::string::npos; at = received.find(pong, at + 1)) ++answered;
            received.erase(0, received.size() - std::min(received.size(), pong.size() - 1));  // a split word
        }
    }
    ::close(fd);
    return answered;
}

std::string url(unsigned short port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

class StalledStandardOutput : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        reader_ = ends[0];
        service_.write_settings(port_);
        service_.send_standard_output_to(ends[1]);
        service_.start();
        ::close(ends[1]);  // the process holds the only writing end
        ASSERT_EQ(wait_for_ping(port_, "--http1.1"), kPong) << service_.output();
    }
    void TearDown() override { ::close(reader_); }

    std::string info_log() const { return read_file(service_.root() / "logs/info.log"); }

    // Pings until the info file holds a ping's request entry: its writer has caught up with the flood.
    void wait_for_the_info_file() {
        int ping = 0;
        EXPECT_TRUE(eventually([&] {
            const std::string path = "/api/v1/ping?caught-up-" + std::to_string(++ping);
            curl("--http1.1 " + url(port_, path));
            return info_log().find("req_uri:" + path + "\"") != std::string::npos;
        }));
    }

    // Reads what standard output holds until `wanted` has come after `after` (30 s at most).
    std::string read_until(const std::string& after, const std::string& wanted) {
        for (int i = 0; i < 600; ++i) {
            auto start = read_.find(after);
            if (start != std::string::npos && read_.find(wanted, start) != std::string::npos) break;
            pollfd ready{.fd = reader_, .events = POLLIN, .revents = 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::read(reader_, buffer, sizeof buffer);
            if (n <= 0) break;
            read_.append(buffer, static_cast<std::size_t>(n));
        }
        return read_;
    }

    ServiceRoot service_;
    unsigned short port_ = free_port();
    int reader_ = -1;
    std::string read_;
};

TEST_F(StalledStandardOutput, TheServiceGoesOnServingAndTellsTheDroppedLinesOnceItFlowsAgain) {
    EXPECT_EQ(pipelined_pings(port_, kFloodPings, "/api/v1/ping?flood"), kFloodPings);

    // A fresh connection, a database route, and the info file: all as if standard output flowed.
    EXPECT_EQ(curl("--http1.1 " + url(port_, "/api/v1/ping?after")), kPong);
    EXPECT_NE(curl("--http1.1 " + url(port_, "/api/v1/account/check_user")).find(R"("exist_user":false)"),
              std::string::npos);
    wait_for_the_info_file();
    EXPECT_TRUE(eventually([&] {
        auto errors = service_.output();
        auto told = errors.find("log standard output: ");
        return told != std::string::npos &&
               errors.find(" lines dropped (the output did not keep up)", told) != std::string::npos;
    })) << service_.output();

    // Read at last, standard output says how many lines it lost at their place, then goes on.
    std::string out = read_until("", kDroppedHere);
    ASSERT_NE(out.find(kDroppedHere), std::string::npos);
    EXPECT_EQ(curl("--http1.1 " + url(port_, "/api/v1/ping?flowing")), kPong);
    out = read_until(kDroppedHere, "\"/api/v1/ping?flowing\"");
    EXPECT_NE(out.find("\"/api/v1/ping?flowing\"", out.find(kDroppedHere)), std::string::npos);

    ASSERT_EQ(::kill(service_.pid(), SIGTERM), 0);
    EXPECT_EQ(service_.wait_exit(20s), 128 + SIGTERM);
}

// SIGTERM while standard output still takes nothing: the process ends, its info file complete.
TEST_F(StalledStandardOutput, ATerminationSignalEndsTheProcessWithTheLogFilesWritten) {
    EXPECT_EQ(pipelined_pings(port_, kFloodPings, "/api/v1/ping?flood"), kFloodPings);
    wait_for_the_info_file();
    EXPECT_EQ(curl("--http1.1 " + url(port_, "/api/v1/ping?last")), kPong);
    ASSERT_EQ(::kill(service_.pid(), SIGTERM), 0);
    EXPECT_EQ(service_.wait_exit(20s), 128 + SIGTERM);
    EXPECT_NE(info_log().find("req_uri:/api/v1/ping?last"), std::string::npos);
}

}  // namespace
}  // namespace jox::testing
