#pragma once
// Helpers of the listener tests: a served handler on a port chosen by the system, shell commands
// (curl, nghttp), raw TCP clients and the test process's descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Polls a condition the listener must reach (a figure of its own accounting); false after 20 s.
inline bool eventually(const std::function<bool()>& reached) {
    for (int i = 0; i < 20'000; ++i) {
        if (reached()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reached();
}

// Descriptors the test process holds: all of them, or only its sockets (listeners and connections on
// both sides). The listing's own descriptor is opened at the first count and kept, so that counting works
// while no descriptor is left.
inline std::size_t open_descriptors(bool sockets_only = false) {
    static const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::lseek(listing, 0, SEEK_SET);
    std::size_t count = 0;
    alignas(8) char buffer[8192];
    for (long n; (n = ::syscall(SYS_getdents64, listing, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < n; at += reinterpret_cast<const dirent64*>(buffer + at)->d_reclen) {
            const char* name = reinterpret_cast<const dirent64*>(buffer + at)->d_name;
            if (name[0] == '.') continue;
            char target[64];
            const auto length = sockets_only ? ::readlinkat(listing, name, target, sizeof target) : 0;
            if (!sockets_only || std::string_view(target, std::max<ssize_t>(length, 0)).starts_with("socket:")) ++count;
        }
    }
    return sockets_only ? count : count - 1;  // not the listing's own
}

// Descriptors of the test process filled up to a lowered limit, and let go.
class DescriptorFlood {
public:
    explicit DescriptorFlood(rlim_t headroom) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, open_descriptors() + 1 + headroom);  // the listing too
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorFlood() {
        free();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorFlood(const DescriptorFlood&) = delete;
    DescriptorFlood& operator=(const DescriptorFlood&) = delete;
    void fill() {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    }
    void free() {
        for (int fd : held_) ::close(fd);
        held_.clear();
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

// A plain TCP client that can leave (close, reset, or shut its sending side as a closing peer does) and
// read what the listener still sends. Its socket may be made before it connects (before descriptors run
// out). A read that hears nothing for 20 s gives up, so a listener that fails to notice fails the test
// instead of hanging it.
class LeavingClient {
public:
    LeavingClient() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    explicit LeavingClient(unsigned short port) : LeavingClient() { connect(port); }
    ~LeavingClient() { close(); }
    LeavingClient(const LeavingClient&) = delete;
    LeavingClient& operator=(const LeavingClient&) = delete;

    bool connect(unsigned short port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        return connected_;
    }
    bool send(const std::string& bytes) {
        return connected_ &&
               ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    void leave() { ::shutdown(fd_, SHUT_WR); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closed with a reset instead of an orderly end.
    void reset() {
        linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }
    // What arrives until `done` holds for it, or until the listener closes; nothing when neither happens.
    std::optional<std::string> read_until(const std::function<bool(const std::string&)>& done) {
        std::string received;
        char chunk[4096];
        while (!done(received)) {
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, 20'000) <= 0) return std::nullopt;
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return received;
            received.append(chunk, static_cast<std::size_t>(n));
        }
        return received;
    }
    // Everything until the listener closes; nothing when it never does.
    std::optional<std::string> read_to_end() {
        return read_until([](const std::string&) { return false; });
    }

private:
    int fd_;
    bool connected_ = false;
};

}  // namespace jox::net::testing
