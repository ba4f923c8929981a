// The service process as an operator meets it: started with a root directory, it serves ping on its
// port, or it stops with a message and a non-zero status when it cannot start properly.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/service_process.hpp"

namespace {
using namespace jox::test;

// Black-box tests of the service binary: a test builds a throw-away ServiceRoot, shapes its
// config.json and settings file, starts the process and judges it by ping answers, exit status,
// captured output, log files and what it left on disk. The order is fixed: files are written
// before start(), since the process reads them as it comes up, and output that must be complete is
// read after wait_exit(). Refusals are table-driven, with one loose table that looks for a
// fragment of the message and one strict table that demands the exact line on standard error.
const char* const kSettingsFile = "app/config/application.local.yml";

// Compared byte for byte with the body, so key order and the missing spaces count too.
constexpr const char* kPong = R"({"code":200,"message":"Response success","result":"pong success"})";

// Writes the settings with a free port, starts the service and answers the port.
unsigned short start_on_free_port(ServiceRoot& service) {
    // The settings must be on disk before start(). The port is answered because the caller needs
    // it for its URLs, and ServiceRoot does not keep it.
    auto port = free_port();
    service.write_settings(port);
    service.start();
    return port;
}

// The request's log entry waits for the log writer's next batch; SIGTERM writes it before the process
// ends by the signal.
TEST(Startup, TerminationSignalWritesThePendingLogLinesFirst) {
    ServiceRoot service;
    auto port = start_on_free_port(service);
    // The answered ping is itself the request whose log entry is checked below, so the signal must
    // not be sent before it. ASSERT ends the test here when nothing serves.
    ASSERT_EQ(wait_for_ping(port, "--http1.1"), kPong) << service.output();
    ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    // exit_status_within reports a death by signal as 128 plus its number, so SIGTERM (15) gives
    // 143. A status of 0 or more also clears the stored pid, which keeps the destructor from
    // signalling a process that was already reaped.
    EXPECT_EQ(service.wait_exit(20s), 128 + SIGTERM) << service.output();
    // Read only after the process has ended: the pending entry reaches the file during
    // termination, so an earlier read could miss it.
    auto info = read_file(service.root() / "logs/info.log");
    EXPECT_NE(info.find("Middleware for this request"), std::string::npos) << info;
    EXPECT_NE(info.find("status_code:200,client_ip:127.0.0.1,req_method:GET,req_uri:/api/v1/ping"), std::string::npos);
}

// The config.json that ServiceRoot writes holds nothing but dbConfig, so this start has no account
// or chain settings at all.
TEST(Startup, ServesPingOverEveryProtocolWithoutAPoolAccount) {
    ServiceRoot service;
    auto port = free_port();
    service.write_settings(port);
    service.start();
    // The first call also waits out the start-up, with up to 300 attempts 100 ms apart; the next
    // two normally return at their first attempt. For a plain http URL, --http2 asks for an
    // upgrade from HTTP/1.1, while --http2-prior-knowledge speaks HTTP/2 from the first byte, so
    // the two take different ways into the server.
    EXPECT_EQ(wait_for_ping(port, "--http1.1"), kPong) << service.output();
    EXPECT_EQ(wait_for_ping(port, "--http2"), kPong);
    EXPECT_EQ(wait_for_ping(port, "--http2-prior-knowledge"), kPong);
    EXPECT_EQ(service.wait_exit(0ms), -1) << "still serving";

    // proto.Storage answers on the same port: an empty GetOrderAccount request, framed for gRPC.
    auto frame = service.root() / "empty.grpc";
    // A gRPC message starts with one compression byte and a four-byte length; five zero bytes
    // therefore mean "uncompressed, 0 bytes long". The explicit count of 5 is needed because the
    // text would otherwise end at its first zero. The temporary stream closes at the end of this
    // statement, so curl finds the whole file.
    std::ofstream(frame, std::ios::binary).write("\0\0\0\0\0", 5);
    // The -i option puts the response's header lines into the captured text, which is where both
    // checks below look. gRPC reports its own result in grpc-status, so the HTTP status alone
    // would not show that the call succeeded.
    auto grpc_answer = curl(
        "-i --http2-prior-knowledge -H 'content-type: application/grpc' -H 'te: trailers' "
        "--data-binary @" +
        frame.string() + " http://127.0.0.1:" + std::to_string(port) + "/proto.Storage/GetOrderAccount");
    EXPECT_NE(grpc_answer.find("content-type: application/grpc"), std::string::npos) << grpc_answer;
    EXPECT_NE(grpc_answer.find("grpc-status: 0"), std::string::npos) << grpc_answer;

    // Standard output followed by standard error, so the secret is searched for in both streams.
    auto out = service.output();
    EXPECT_NE(out.find("start database connection..."), std::string::npos);
    EXPECT_NE(out.find("Start initializing the logging module"), std::string::npos);
    // This text must stay equal to the default secret of ServiceRoot::write_settings. If only one
    // of the two changes, the check passes without looking for the secret in use.
    EXPECT_EQ(out.find("0123456789abcdef0123456789abcdef-secret"), std::string::npos) << "secret in output";
    auto startup_log = read_file(service.root() / "logs/info.log");
    EXPECT_NE(startup_log.find("jox_manage "), std::string::npos);
    EXPECT_NE(startup_log.find("jox manage Service Start...."), std::string::npos);
    EXPECT_NE(startup_log.find("server running....:localhost: " + std::to_string(port)), std::string::npos);
    // The settings name just jox.db; the service places it in database/ under its root, a folder
    // that ServiceRoot does not create.
    EXPECT_TRUE(fs::exists(service.root() / "database/jox.db"));
}

// config.json cannot tell a left-out proceed rate from 0: a rate of 0 is served (payouts of 0) and said
// once at start-up; any other rate is not.
TEST(Startup, ProceedRateOfZeroIsWarnedOnce) {
    const std::string warning = "chainConfig.proceedRate is 0";
    for (const char* rate : {"0", "0.5"}) {
        SCOPED_TRACE(rate);
        ServiceRoot service;
        auto port = free_port();
        service.write_settings(port);
        // write() replaces the whole file, so dbConfig.config has to be repeated here. Without it
        // the service would look for the settings file in its working directory instead of
        // app/config.
        service.write("app/config/config.json", R"({"dbConfig": {"config": ")" +
                                                    (service.root() / "app/config").string() +
                                                    R"("}, "chainConfig": {"proceedRate": )" + rate + "}}");
        service.start();
        ASSERT_EQ(wait_for_ping(port, "--http1.1"), kPong) << service.output();
        // Ending the service with SIGTERM gets the pending log lines into the file, so the count
        // below sees the complete log.
        ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
        EXPECT_EQ(service.wait_exit(20s), 128 + SIGTERM) << service.output();
        const auto logs = read_file(service.root() / "logs/error.log");  // warnings and errors
        std::size_t seen = 0;
        // The search resumes one character after each hit, so a repeated warning is counted and
        // not merely detected.
        for (auto at = logs.find(warning); at != std::string::npos; at = logs.find(warning, at + 1)) ++seen;
        // The rate is a char pointer; wrapping "0" in std::string makes this a comparison of text
        // and not of addresses.
        EXPECT_EQ(seen, rate == std::string("0") ? 1u : 0u) << logs;
    }
}

// A request's texts reach standard output escaped: the bill search prints its filter texts, and a
// bill id with a line break and terminal escapes stays on the one line of that request.
TEST(Startup, RequestTextsPrintAsOneLine) {
    ServiceRoot service;
    auto port = start_on_free_port(service);
    ASSERT_EQ(wait_for_ping(port, "--http1.1"), kPong) << service.output();
    auto body = service.root() / "search.json";
    std::ofstream(body) << R"({"bill_id": "7\n[HTTP] 2026/01/01 - 00:00:00 | 200 | FORGED\u001b[2J\u009b1m", )"
                        << R"("start_time": "x\ry", "end_time": "\t"})";
    auto answer = curl("--http1.1 -H 'content-type: application/json' --data-binary @" + body.string() +
                       " http://127.0.0.1:" + std::to_string(port) + "/api/v1/minerProvider/get_bill_search");
    EXPECT_NE(answer.find("Response success"), std::string::npos) << answer;
    ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    // Standard output is read after the process has ended, so no line of the request can still be
    // on its way.
    EXPECT_EQ(service.wait_exit(20s), 128 + SIGTERM);

    const auto out = read_file(service.root() / "stdout.txt");
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape sequence reached standard output";
    // U+009B is a one-character form of the escape sequence start, and its UTF-8 bytes are C2 9B.
    // The search for 0x1B above would not find it.
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << "a C1 control reached standard output";
    std::vector<std::string> forged;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("FORGED") != std::string::npos) forged.push_back(line);
    ASSERT_EQ(forged.size(), 1u) << out;
    // The full comparison is what catches a raw line break. Had one been printed, the text would
    // split into "7" and "[HTTP] 2026/01/01 ...", still leaving one line with FORGED but without
    // its leading 7. The expected line holds bill id, start time and end time separated by spaces,
    // with each control character spelled out as a visible escape.
    EXPECT_EQ(forged[0], "7\\n[HTTP] 2026/01/01 - 00:00:00 | 200 | FORGED\\x1b[2J\\u009b1m x\\ry \\t");
}

// One refused start. The message is only a fragment, looked for in both output streams, so the
// wording around it may change freely.
struct BadStart {
    const char* name;
    const char* datasource;  // the settings file's datasource block
    const char* secret;      // tokenSecret
    bool break_config_json;
    const char* expected_message;
};

class StartupRefuses : public ::testing::TestWithParam<BadStart> {};

TEST_P(StartupRefuses, WithAMessageAndANonZeroStatus) {
    const auto& c = GetParam();
    ServiceRoot service;
    service.write_settings(free_port(), c.datasource, c.secret);
    // Replaces the valid config.json by one with a trailing comma, which JSON does not allow.
    if (c.break_config_json) service.write("app/config/config.json", R"({"dbConfig": {"config": "x",}})");
    service.start();
    int status = service.wait_exit(20s);
    // Greater than 0 rules out two results at once: 0, a normal end, and -1, a process still
    // running after 20 seconds.
    EXPECT_GT(status, 0) << service.output();
    EXPECT_NE(service.output().find(c.expected_message), std::string::npos) << service.output();
}

// A row spoils one thing and keeps the rest usable, so the message can be traced to it; the rows
// that are not about the secret carry one of 32 characters. write_settings appends the datasource
// text unchanged, which lets TimeoutOutOfRange put a top-level headerTimeout line in front of the
// block.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupRefuses,
    ::testing::Values(BadStart{"ShortTokenSecret", ServiceRoot::kSqlite, "too-short", false, "tokenSecret"},
                      BadStart{"MalformedConfigJson", ServiceRoot::kSqlite, "0123456789abcdef0123456789abcdef", true,
                               "read config failed"},
                      BadStart{"PortThatIsNoNumber",
                               "datasource:\n  driverName: sqlite3\n  database: jox.db\n  port: eighty\n",
                               "0123456789abcdef0123456789abcdef", false, "read config failed"},
                      BadStart{"TimeoutOutOfRange",
                               "headerTimeout: 0\ndatasource:\n  driverName: sqlite3\n  database: jox.db\n",
                               "0123456789abcdef0123456789abcdef", false, "headerTimeout"},
                      BadStart{"UnknownDriver", "datasource:\n  driverName: oracle\n",
                               "0123456789abcdef0123456789abcdef", false, "Open database failed"},
                      BadStart{"UnreachablePostgres",
                               "datasource:\n  driverName: postgres\n  host: 127.0.0.1\n  port: 1\n  username: u\n"
                               "  password: \"p'w d\"\n  database: d\n",
                               "0123456789abcdef0123456789abcdef", false, "Open database failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings are written by hand because write_settings takes an unsigned short: 70000 would
// arrive as 70000 - 65536 = 4464, a valid port.
TEST(Startup, PortOutsideTheTcpRangeIsRefused) {
    for (int port : {0, 70000}) {
        ServiceRoot service;
        service.write("app/config/application.local.yml", "port: " + std::to_string(port) +
                                                              "\ntokenSecret: \"0123456789abcdef0123456789abcdef\"\n" +
                                                              ServiceRoot::kSqlite);
        service.start();
        EXPECT_EQ(service.wait_exit(20s), 1) << service.output();
        EXPECT_NE(service.output().find("is not a TCP port"), std::string::npos) << service.output();
    }
}

// Another holder of the port: the start-up ends before any background task with one line on standard
// error that names the address, the port, the reason and the setting, and status 1.
TEST(Startup, PortInUseSaysWhyOnStandardErrorAndStartsNothing) {
    // Declared before the service so that it is destroyed after it; the port stays taken for the
    // whole run. It is bound on all interfaces, the same address the expected line names.
    HeldPort held;
    ServiceRoot service;
    service.write_settings(held.port());
    service.start();
    EXPECT_EQ(service.wait_exit(20s), 1) << service.output();
    // Comparing the whole list of lines also fails on any additional line, not just on a wrong
    // one.
    EXPECT_EQ(lines_of(service.standard_error()), std::vector<std::string>{port_in_use_line(service, held.port())});
    const auto out = read_file(service.root() / "stdout.txt");
    for (const char* task_line : {"Start run runCronJobs", "start to cron", "bucket usage"})
        EXPECT_EQ(out.find(task_line), std::string::npos) << task_line << " in\n" << out;
    const auto startup_log = read_file(service.root() / "logs/info.log");
    EXPECT_NE(startup_log.find("http server done: "), std::string::npos);
    EXPECT_EQ(startup_log.find("server running"), std::string::npos) << startup_log;
}

// A settings mistake as an operator makes it: each ends the start-up with one line on standard error that
// names the file, the setting and the reason, status 1, and nothing written.
struct SettingsMistake {
    const char* name;
    // Runs after valid settings were written and before the process starts, so a case only has to
    // make its own change.
    std::function<void(ServiceRoot&)> make;
    // A function and not a fixed text, because the root's path contains the process id and a
    // counter and is known only once the test runs.
    std::function<std::string(const fs::path& root)> line;  // the whole line on standard error
    // GoogleTest finds this by argument-dependent lookup when it prints the parameter; without it
    // a failure would show the struct as raw bytes.
    friend void PrintTo(const SettingsMistake& c, std::ostream* os) { *os << c.name; }
};

class StartupNamesTheMistake : public ::testing::TestWithParam<SettingsMistake> {};

TEST_P(StartupNamesTheMistake, OnOneLineWithStatus1AndWritesNothing) {
    const auto& c = GetParam();
    ServiceRoot service;
    service.write_settings(free_port());
    c.make(service);
    service.start();
    EXPECT_EQ(service.wait_exit(20s), 1) << service.output();
    EXPECT_EQ(lines_of(service.standard_error()), std::vector<std::string>{c.line(service.root())});
    // ServiceRoot creates logs/ itself, so the folder exists and being empty means the service
    // opened no log file.
    EXPECT_TRUE(fs::is_empty(service.root() / "logs"));
    // Also holds where a case has made "database" a plain file: a path that runs through a file
    // counts as not existing and does not throw.
    EXPECT_FALSE(fs::exists(service.root() / "database/jox.db"));
}

const char* const kSecret = "tokenSecret: \"0123456789abcdef0123456789abcdef\"\n";

std::string settings_of(const fs::path& root) { return (root / kSettingsFile).string(); }
std::string config_json_of(const fs::path& root) { return (root / "app/config/config.json").string(); }

// Gives the file at `relative` under the root the shape that `make` makes.
std::function<void(ServiceRoot&)> reshaped(const char* relative, std::function<void(const fs::path&)> make) {
    // Captures by value, since the closure runs inside the test, long after reshaped() has
    // returned. The pointer `relative` is copied too, so it must point to text that lives on, such
    // as a literal.
    return [=](ServiceRoot& s) {
        const fs::path target = s.root() / relative;
        // The valid file has to go first: making a directory, symbolic link or pipe fails while
        // something else holds that name.
        fs::remove(target);
        make(target);
    };
}

// The line of a config.json or a settings file that cannot be read for `reason`.
std::function<std::string(const fs::path&)> config_json_unreadable(const std::string& reason) {
    return [=](const fs::path& root) {
        return "read config failed: open " + config_json_of(root) + ": " + reason +
               " (config.json lies in app/config/ under the root directory: JOX_MANAGE_ROOT, default /opt/jox_manage)";
    };
}
std::function<std::string(const fs::path&)> settings_unreadable(const std::string& reason) {
    // ENV=local is what ServiceRoot::start passes by default; changing it there changes this text
    // as well.
    return [=](const fs::path& root) {
        return "read config failed: open " + settings_of(root) + ": " + reason +
               " (application.$ENV.yml with ENV=local, in the folder dbConfig.config names in " + config_json_of(root) +
               ")";
    };
}

// The odd shapes test that the file is judged before it is read: opening a pipe without a writer
// would block, and /dev/zero has no end. SettingsTooLarge writes 2097152 characters behind a "#",
// a valid YAML comment, so only its size, above 1048576 bytes, can be the reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupNamesTheMistake,
    ::testing::Values(
        SettingsMistake{"PortAsText",
                        [](ServiceRoot& s) {
                            s.write(kSettingsFile,
                                    std::string("port: \"eighteen\"\n") + kSecret + ServiceRoot::kSqlite);
                        },
                        [](const fs::path& root) {
                            return "read config failed: " + settings_of(root) + ": port takes a whole number (line 1)";
                        }},
        SettingsMistake{
            "PortAbsent", [](ServiceRoot& s) { s.write(kSettingsFile, std::string(kSecret) + ServiceRoot::kSqlite); },
            [](const fs::path& root) {
                return settings_of(root) + ": port 0 is not a TCP port (1 to 65535; an absent port reads as 0)";
            }},
        SettingsMistake{
            "DatasourceNotAMap",
            [](ServiceRoot& s) { s.write(kSettingsFile, std::string("port: 1\n") + kSecret + "datasource: x\n"); },
            [](const fs::path& root) {
                return "read config failed: " + settings_of(root) + ": datasource takes a map of settings (line 3)";
            }},
        SettingsMistake{"NoDriver",
                        [](ServiceRoot& s) {
                            s.write(kSettingsFile,
                                    std::string("port: 1\n") + kSecret + "datasource:\n  database: jox.db\n");
                        },
                        [](const fs::path& root) {
                            return "Open database failed: datasource.driverName is empty: use mysql, postgres or "
                                   "sqlite3 (datasource in " +
                                   settings_of(root) + ")";
                        }},
        SettingsMistake{"ConfigJsonWithoutDbConfig", [](ServiceRoot& s) { s.write("app/config/config.json", "{}"); },
                        [](const fs::path& root) {
                            // With dbConfig missing, the service looks in its working directory,
                            // which spawn_service sets to the root. The good settings file in
                            // app/config is still there but is not used.
                            return "read config failed: open " + (root / "application.local.yml").string() +
                                   ": No such file or directory (application.$ENV.yml with ENV=local, in the working "
                                   "directory, as dbConfig.config is empty in " +
                                   config_json_of(root) + ")";
                        }},
        SettingsMistake{"NoConfigJson", [](ServiceRoot& s) { fs::remove(s.root() / "app/config/config.json"); },
                        config_json_unreadable("No such file or directory")},
        // The start-up's own files in shapes an operator may leave them in: never an abort or a hang.
        SettingsMistake{"ConfigJsonAsDirectory",
                        reshaped("app/config/config.json", [](const fs::path& p) { fs::create_directory(p); }),
                        config_json_unreadable("is a directory")},
        SettingsMistake{"SettingsAsDirectory",
                        reshaped(kSettingsFile, [](const fs::path& p) { fs::create_directory(p); }),
                        settings_unreadable("is a directory")},
        SettingsMistake{"SettingsAsDevice",
                        reshaped(kSettingsFile, [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }),
                        settings_unreadable("is a device")},
        SettingsMistake{"SettingsAsPipe", reshaped(kSettingsFile, [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }),
                        settings_unreadable("is a pipe")},
        SettingsMistake{
            "SettingsTooLarge",
            reshaped(kSettingsFile,
                     [](const fs::path& p) { std::ofstream(p) << "# " << std::string(2u << 20, 'x') << "\n"; }),
            settings_unreadable("larger than 1048576 bytes")},
        SettingsMistake{
            "BodyMemoryTooLarge",
            [](ServiceRoot& s) {
                // One above the upper limit of 65536; HeaderMemoryZero below takes the value just
                // under the lower limit of 1.
                s.write(kSettingsFile, std::string("port: 1\nbodyMemory: 65537\n") + kSecret + ServiceRoot::kSqlite);
            },
            [](const fs::path& root) { return settings_of(root) + ": bodyMemory 65537 is outside 1 to 65536 MiB"; }},
        SettingsMistake{
            "HeaderMemoryZero",
            [](ServiceRoot& s) {
                s.write(kSettingsFile, std::string("port: 1\nheaderMemory: 0\n") + kSecret + ServiceRoot::kSqlite);
            },
            [](const fs::path& root) { return settings_of(root) + ": headerMemory 0 is outside 1 to 65536 MiB"; }},
        SettingsMistake{"DatabaseFolderIsAFile", [](ServiceRoot& s) { s.write("database", ""); },
                        [](const fs::path& root) {
                            return "Open database failed: cannot create the directory " + (root / "database").string() +
                                   ": Not a directory (datasource in " + settings_of(root) + ")";
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// A database folder the service may not write to (a superuser writes anyway).
TEST(Startup, DatabaseFolderThatCannotBeWrittenIsNamedWithItsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
    ServiceRoot service;
    service.write_settings(free_port());
    fs::create_directory(service.root() / "database");
    // Replaces the permissions by read and enter only, so the folder can be opened but no file can
    // be created in it.
    fs::permissions(service.root() / "database", fs::perms::owner_read | fs::perms::owner_exec);
    service.start();
    EXPECT_EQ(service.wait_exit(20s), 1) << service.output();
    EXPECT_EQ(lines_of(service.standard_error()),
              std::vector<std::string>{"Open database failed: cannot create the database file " +
                                       (service.root() / "database/jox.db").string() +
                                       ": Permission denied (datasource in " + settings_of(service.root()) + ")"});
    // Gives write permission back before the destructor's remove_all, which needs it to delete
    // anything inside the folder. The checks above are EXPECTs, so this line is reached even when
    // they fail.
    fs::permissions(service.root() / "database", fs::perms::owner_all);
}

// The service takes no arguments: any prints the usage and touches nothing, neither the working
// directory nor the root.
TEST(Startup, ArgumentsPrintTheUsageAndTouchNothing) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* usage_file;  // where the usage goes
    } cases[] = {{{"--help"}, 0, "out"}, {{"--port=1"}, 2, "err"}, {{"--help", "-v"}, 2, "err"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ServiceRoot outputs;  // holds the captured output, apart from the empty folders
        // Two separate folders, so a file left behind shows whether it went to the working
        // directory or to the root.
        const fs::path work = outputs.root() / "empty-work", root = outputs.root() / "empty-root";
        fs::create_directories(work);
        fs::create_directories(root);
        // Called directly because ServiceRoot::start passes no arguments. The root given here has
        // no config.json, so a service that ignored its arguments would fail with another message
        // instead of the usage.
        pid_t pid = spawn_service(c.arguments, work, {"JOX_MANAGE_ROOT=" + root.string(), "PATH=/usr/bin:/bin"},
                                  outputs.root() / "out", outputs.root() / "err");
        EXPECT_EQ(exit_status_within(pid, 20s), c.status);
        const std::string usage = read_file(outputs.root() / c.usage_file);
        // Position 0 means the output begins with this text. Help alone is a success on standard
        // output; with a second argument, as in "--help -v", it counts as a mistake and gets the
        // extra first line and status 2.
        EXPECT_EQ(usage.find(c.status == 0 ? "usage: jox_manage" : "jox_manage takes no arguments\nusage: jox_manage"),
                  0u)
            << usage;
        // The space after ENV matters: without it the name would already be found inside
        // application.$ENV.yml.
        for (const char* named : {"JOX_MANAGE_ROOT", "ENV ", "config.json", "application.$ENV.yml"})
            EXPECT_NE(usage.find(named), std::string::npos) << named;
        // The other stream must stay silent, so a script can tell requested help from a complaint.
        EXPECT_TRUE(read_file(outputs.root() / (c.status == 0 ? "err" : "out")).empty());
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_TRUE(fs::is_empty(root));
    }
}

}  // namespace
