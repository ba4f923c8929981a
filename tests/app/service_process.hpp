#pragma once
// The service binary as an operator runs it: a throw-away root directory with config.json and the
// settings file, the process started over it, and curl as the client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace jox::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline unsigned short free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A port that another process's socket holds: bound on every interface and listening until the holder
// ends.
class HeldPort {
public:
    HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~HeldPort() { release(); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    unsigned short port() const { return port_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    unsigned short port_ = 0;
};

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the service binary with `arguments` in `work_dir` with exactly the environment `env`, its standard
// output and error written to the files `out` and `err` (standard output to `out_fd` instead when one is
// given, for instance a pipe's end); answers its process id.
inline pid_t spawn_service(const std::vector<std::string>& arguments, const fs::path& work_dir,
                           std::vector<std::string> env, const fs::path& out, const fs::path& err, int out_fd = -1) {
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> texts{JOX_MANAGE_BINARY};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    // The test's own sockets (its stand-ins' listeners) stay with the test: a stand-in taken down
    // must not go on listening in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (out_fd < 0) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, JOX_MANAGE_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status of process `pid` when it ends within `limit` (128 + the signal when one ended it); -1 when
// it is still running.
inline int exit_status_within(pid_t pid, std::chrono::milliseconds limit) {
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

// A root directory with config.json and application.local.yml, and the service process started over it.
class ServiceRoot {
public:
    ServiceRoot() {
        root_ = fs::temp_directory_path() /
                ("jox-startup-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(root_);
        fs::create_directories(root_ / "app/config");
        fs::create_directories(root_ / "logs");
        write("app/config/config.json", R"({"dbConfig": {"config": ")" + (root_ / "app/config").string() + R"("}})");
    }
    ~ServiceRoot() {
        stop();
        fs::remove_all(root_);
    }

    void write(const std::string& relative, const std::string& text) { std::ofstream(root_ / relative) << text; }
    static constexpr const char* kSqlite = "datasource:\n  driverName: sqlite3\n  database: jox.db\n";
    void write_settings(unsigned short port, const std::string& datasource = kSqlite,
                        const std::string& secret = "0123456789abcdef0123456789abcdef-secret") {
        write("app/config/application.local.yml",
              "port: " + std::to_string(port) + "\nsalt: s\ntokenSecret: \"" + secret + "\"\n" + datasource);
    }

    // Standard output goes to `fd` (for instance a pipe's end) instead of stdout.txt at the next start.
    void send_standard_output_to(int fd) { standard_output_ = fd; }

    // `extra_env`: more "NAME=value" entries of the process's environment (one of a default's name
    // takes its place). A process of an earlier start that still runs is killed first.
    void start(const std::vector<std::string>& extra_env = {}) {
        stop();
        // The daemon double answers in time on a loaded machine too (its 100 ms engine deadline is not
        // what these tests are about).
        std::vector<std::string> env{"JOX_MANAGE_ROOT=" + root_.string(), "ENV=local", "PATH=/usr/bin:/bin",
                                     "JOX_TEST_DAEMON_ENGINE_MS=5000"};
        for (const auto& entry : extra_env) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
            env.push_back(entry);
        }
        pid_ = spawn_service({}, root_, env, root_ / "stdout.txt", root_ / "stderr.txt", standard_output_);
    }

    // Exit status of the process when it ends within `limit`; -1 when it is still running.
    int wait_exit(std::chrono::milliseconds limit) {
        const int status = exit_status_within(pid_, limit);
        if (status >= 0) pid_ = 0;
        return status;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    fs::path settings_path() const { return root_ / "app/config/application.local.yml"; }
    std::string output() const { return read_file(root_ / "stdout.txt") + read_file(root_ / "stderr.txt"); }
    std::string standard_error() const { return read_file(root_ / "stderr.txt"); }
    const fs::path& root() const { return root_; }
    pid_t pid() const { return pid_; }

private:
    static inline int counter_ = 0;
    fs::path root_;
    pid_t pid_ = 0;
    int standard_output_ = -1;
};

// The one line on standard error of a service whose port another process holds.
inline std::string port_in_use_line(const ServiceRoot& service, unsigned short port) {
    return "cannot listen on 0.0.0.0:" + std::to_string(port) + ": Address already in use (port in " +
           service.settings_path().string() + ")";
}

// What a shell command writes on its standard output.
inline std::string command_output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

inline std::string curl(const std::string& args) {
    return command_output("curl -s --max-time 5 " + args + " 2>/dev/null");
}

// The ping's answer once the process serves; empty when it never does within half a minute (room for a
// sanitizer build starting on a small, loaded machine).
inline std::string wait_for_ping(unsigned short port, const std::string& protocol_flag) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/ping";
    for (int attempt = 0; attempt < 300; ++attempt) {
        auto body = curl(protocol_flag + " " + url);
        if (!body.empty()) return body;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

}  // namespace jox::test
