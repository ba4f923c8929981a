// The service process as an operator meets it: started with a root directory, it serves ping on its
// port, or it stops with a message and a non-zero status when it cannot start properly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

unsigned short free_port() {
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

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A root directory with config.json and application.local.yml, and the service process started over it.
class ServiceRoot {
public:
    ServiceRoot() {
        root_ = fs::temp_directory_path() / ("jox-startup-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++));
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

    void start() {
        std::string env_root = "JOX_MANAGE_ROOT=" + root_.string();
        std::vector<std::string> env_texts{env_root, "ENV=local", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env_texts) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
        std::string out = (root_ / "stdout.txt").string(), err = (root_ / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char* argv[] = {const_cast<char*>(JOX_MANAGE_BINARY), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, JOX_MANAGE_BINARY, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Exit status of the process when it ends within `limit`; -1 when it is still running.
    int wait_exit(std::chrono::milliseconds limit) {
        for (auto waited = 0ms; waited < limit; waited += 50ms) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    std::string output() const { return read_file(root_ / "stdout.txt") + read_file(root_ / "stderr.txt"); }
    const fs::path& root() const { return root_; }
    pid_t pid() const { return pid_; }

private:
    static inline int counter_ = 0;
    fs::path root_;
    pid_t pid_ = 0;
};

std::string curl(const std::string& args) {
    std::string command = "curl -s --max-time 5 " + args + " 2>/dev/null";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::string wait_for_ping(unsigned short port, const std::string& protocol_flag) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/ping";
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto body = curl(protocol_flag + " " + url);
        if (!body.empty()) return body;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

constexpr const char* kPong = R"({"code":200,"message":"Response success","result":"pong success"})";

// Writes the settings with a free port, starts the service and answers the port.
unsigned short start_on_free_port(ServiceRoot& service) {
    auto port = free_port();
    service.write_settings(port);
    service.start();
    return port;
}

TEST(Startup, ServesPingOverEveryProtocolWithoutAPoolAccount) {
    ServiceRoot service;
    auto port = start_on_free_port(service);
    EXPECT_EQ(wait_for_ping(port, "--http1.1"), kPong) << service.output();
    EXPECT_EQ(wait_for_ping(port, "--http2"), kPong);
    EXPECT_EQ(wait_for_ping(port, "--http2-prior-knowledge"), kPong);
    EXPECT_EQ(service.wait_exit(0ms), -1) << "still serving";

    // proto.Storage answers on the same port: an empty GetOrderAccount request, framed for gRPC.
    auto frame = service.root() / "empty.grpc";
    std::ofstream(frame, std::ios::binary).write("\0\0\0\0\0", 5);
    auto grpc_answer = curl("-i --http2-prior-knowledge -H 'content-type: application/grpc' -H 'te: trailers' "
                            "--data-binary @" + frame.string() + " http://127.0.0.1:" + std::to_string(port) +
                            "/proto.Storage/GetOrderAccount");
    EXPECT_NE(grpc_answer.find("content-type: application/grpc"), std::string::npos) << grpc_answer;
    EXPECT_NE(grpc_answer.find("grpc-status: 0"), std::string::npos) << grpc_answer;

    auto out = service.output();
    EXPECT_NE(out.find("start database connection..."), std::string::npos);
    EXPECT_NE(out.find("Start initializing the logging module"), std::string::npos);
    EXPECT_EQ(out.find("0123456789abcdef0123456789abcdef-secret"), std::string::npos) << "secret in output";
    auto startup_log = read_file(service.root() / "logs/info.log");
    EXPECT_NE(startup_log.find("jox_manage "), std::string::npos);
    EXPECT_NE(startup_log.find("jox manage Service Start...."), std::string::npos);
    EXPECT_NE(startup_log.find("server running....:localhost: " + std::to_string(port)), std::string::npos);
    EXPECT_TRUE(fs::exists(service.root() / "database/jox.db"));
}

// The request's log entry waits for the log writer's next batch; SIGTERM writes it before the process
// ends by the signal.
TEST(Startup, TerminationSignalWritesThePendingLogLinesFirst) {
    ServiceRoot service;
    auto port = start_on_free_port(service);
    ASSERT_EQ(wait_for_ping(port, "--http1.1"), kPong) << service.output();
    ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    EXPECT_EQ(service.wait_exit(20s), 128 + SIGTERM) << service.output();
    auto info = read_file(service.root() / "logs/info.log");
    EXPECT_NE(info.find("Middleware for this request"), std::string::npos) << info;
    EXPECT_NE(info.find("status_code:200,client_ip:127.0.0.1,req_method:GET,req_uri:/api/v1/ping"), std::string::npos);
}

struct BadStart {
    const char* name;
    const char* datasource;         // the settings file's datasource block
    const char* secret;             // tokenSecret
    bool break_config_json;
    const char* expected_message;
};

class StartupRefuses : public ::testing::TestWithParam<BadStart> {};

TEST_P(StartupRefuses, WithAMessageAndANonZeroStatus) {
    const auto& c = GetParam();
    ServiceRoot service;
    service.write_settings(free_port(), c.datasource, c.secret);
    if (c.break_config_json) service.write("app/config/config.json", R"({"dbConfig": {"config": "x",}})");
    service.start();
    int status = service.wait_exit(20s);
    EXPECT_GT(status, 0) << service.output();
    EXPECT_NE(service.output().find(c.expected_message), std::string::npos) << service.output();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupRefuses,
    ::testing::Values(
        BadStart{"ShortTokenSecret", ServiceRoot::kSqlite, "too-short", false, "tokenSecret"},
        BadStart{"MalformedConfigJson", ServiceRoot::kSqlite, "0123456789abcdef0123456789abcdef", true,
                 "read config failed"},
        BadStart{"PortThatIsNoNumber", "datasource:\n  driverName: sqlite3\n  database: jox.db\n  port: eighty\n",
                 "0123456789abcdef0123456789abcdef", false, "read config failed"},
        BadStart{"TimeoutOutOfRange", "headerTimeout: 0\ndatasource:\n  driverName: sqlite3\n  database: jox.db\n",
                 "0123456789abcdef0123456789abcdef", false, "headerTimeout"},
        BadStart{"UnknownDriver", "datasource:\n  driverName: oracle\n", "0123456789abcdef0123456789abcdef", false,
                 "Open database failed"},
        BadStart{"UnreachablePostgres",
                 "datasource:\n  driverName: postgres\n  host: 127.0.0.1\n  port: 1\n  username: u\n"
                 "  password: \"p'w d\"\n  database: d\n",
                 "0123456789abcdef0123456789abcdef", false, "Open database failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, PortOutsideTheTcpRangeIsRefused) {
    for (int port : {0, 70000}) {
        ServiceRoot service;
        service.write("app/config/application.local.yml",
                      "port: " + std::to_string(port) + "\ntokenSecret: \"0123456789abcdef0123456789abcdef\"\n" +
                          ServiceRoot::kSqlite);
        service.start();
        EXPECT_EQ(service.wait_exit(20s), 1) << service.output();
        EXPECT_NE(service.output().find("is not a TCP port"), std::string::npos) << service.output();
    }
}

TEST(Startup, PortInUseEndsWithFailureStatus) {
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(holder, 1);
    socklen_t len = sizeof addr;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);

    ServiceRoot service;
    service.write_settings(ntohs(addr.sin_port));
    service.start();
    EXPECT_EQ(service.wait_exit(20s), 1) << service.output();
    EXPECT_NE(read_file(service.root() / "logs/info.log").find("http server done: "), std::string::npos);
    ::close(holder);
}

// The start-up's own files in shapes an operator may leave them in: each stops the process with a
// message that names the shape and status 1, never an abort or a hang.
struct FileShape {
    const char* name;
    const char* relative;  // the file under the root that takes the shape
    std::function<void(const fs::path&)> make;
    const char* expected_message;
    friend void PrintTo(const FileShape& c, std::ostream* os) { *os << c.name; }
};

class StartupFileShapes : public ::testing::TestWithParam<FileShape> {};

TEST_P(StartupFileShapes, EndWithAMessageAndStatus1) {
    const auto& c = GetParam();
    ServiceRoot service;
    service.write_settings(free_port());
    fs::path target = service.root() / c.relative;
    fs::remove(target);
    c.make(target);
    service.start();
    EXPECT_EQ(service.wait_exit(20s), 1) << service.output();
    EXPECT_NE(service.output().find(c.expected_message), std::string::npos) << service.output();
}

const char* const kSettingsFile = "app/config/application.local.yml";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFileShapes,
    ::testing::Values(
        FileShape{"SettingsAsDirectory", kSettingsFile, [](const fs::path& p) { fs::create_directory(p); },
                  "is a directory"},
        FileShape{"SettingsAsDevice", kSettingsFile, [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                  "is a device"},
        FileShape{"SettingsAsPipe", kSettingsFile, [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
                  "is a pipe"},
        FileShape{"SettingsTooLarge", kSettingsFile,
                  [](const fs::path& p) { std::ofstream(p) << "# " << std::string(2u << 20, 'x') << "\n"; },
                  "larger than"},
        FileShape{"ConfigJsonAsDirectory", "app/config/config.json", [](const fs::path& p) { fs::create_directory(p); },
                  "is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
