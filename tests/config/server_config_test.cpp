/*
 * Checks how the server's YAML settings are located, decoded and put in place. The file name is
 * built from the ENV environment variable and the folder is named by config.json, which
 * init_config() reads first. Decoding fills a record the caller supplies, so a key that is absent
 * or bad leaves the member as it was. Tests that look at printed output start the capture before
 * the load and flush the log writer before they read it. ENV, JOX_MANAGE_ROOT and the current
 * server settings are shared by the whole process, so the init_config() tests set what they depend
 * on.
 */
#include "config/server_config.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "frame/log_writer.hpp"
#include "frame/temp_dir.hpp"

namespace {

using jox::config::ServerConfig;
using jox::testing::TempDir;

TEST(ConfigYamlFileName, FollowsEnv) {
    // No value and an empty value are different inputs: the first falls back to "local", the
    // second is inserted as it is and leaves two dots in a row.
    EXPECT_EQ(jox::config::yaml_file_name(std::nullopt), "application.local.yml");
    EXPECT_EQ(jox::config::yaml_file_name("prod"), "application.prod.yml");
    EXPECT_EQ(jox::config::yaml_file_name(""), "application..yml");
    // An empty folder adds no slash, which would otherwise turn the name into a path from the
    // root, and a folder that already ends in a slash gets no second one.
    EXPECT_EQ(jox::config::join_config_path("", "a.yml"), "a.yml");
    EXPECT_EQ(jox::config::join_config_path("/etc/x", "a.yml"), "/etc/x/a.yml");
    EXPECT_EQ(jox::config::join_config_path("/etc/x/", "a.yml"), "/etc/x/a.yml");
}

TEST(ConfigYamlDecode, KeysWithoutRegardToCaseAndQuotedNumbers) {
    TempDir dir;
    // The keys mix upper and lower case at both levels, and one port is quoted while the other is
    // not. Both spellings of a number must end up in an integer member.
    std::string path = dir.write("s.yml", R"(
Port: "8080"
SALT: pepper
DataSource:
  DriverName: postgres
  host: 127.0.0.1
  PORT: 5432
  database: pool
  username: u
  password: p
  charset: utf8
  loc: UTC
tokensecret: 0123456789abcdef0123456789abcdef
orderAssetApi: http://indexer/graphql
memoHost: 203.0.113.5
)");
    ServerConfig config;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(jox::config::load_server_config(path, config).ok());
    jox::log::flush_logs();  // printed lines are written by the log writer
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(config.port, 8080);
    EXPECT_EQ(config.salt, "pepper");
    EXPECT_EQ(config.datasource.driver_name, "postgres");
    EXPECT_EQ(config.datasource.host, "127.0.0.1");
    EXPECT_EQ(config.datasource.port, 5432);
    EXPECT_EQ(config.datasource.database, "pool");
    EXPECT_EQ(config.datasource.username, "u");
    EXPECT_EQ(config.datasource.password, "p");
    EXPECT_EQ(config.datasource.charset, "utf8");
    EXPECT_EQ(config.datasource.loc, "UTC");
    EXPECT_EQ(config.token_secret, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(config.order_asset_api, "http://indexer/graphql");
    EXPECT_EQ(config.memo_host, "203.0.113.5");
    EXPECT_EQ(config.daemon_address, "127.0.0.1:6007");  // absent key keeps its value
}

TEST(ConfigYamlDecode, BadValueSaysReadConfigFailedKeepsTheRestAndFails) {
    TempDir dir;
    // Two values are bad, a word where a number belongs and a list where a number belongs. A good
    // key follows each of them, so the test fails if decoding stops at the first error or gives up
    // on the nested section.
    std::string path = dir.write("s.yml", "port: abc\nsalt: s1\ndatasource:\n  port: [1]\n  host: h\n");
    ServerConfig config;
    // A preset that no input mentions, so a port left alone can be told from one that was reset or
    // overwritten.
    config.port = 77;
    testing::internal::CaptureStdout();
    ASSERT_FALSE(jox::config::load_server_config(path, config).ok());
    jox::log::flush_logs();  // printed lines are written by the log writer
    std::string out = testing::internal::GetCapturedStdout();
    // Two bad values still give one line, and the line names neither the key nor its value.
    EXPECT_EQ(out, "read config failed\n");
    EXPECT_EQ(config.port, 77);
    EXPECT_EQ(config.salt, "s1");
    EXPECT_EQ(config.datasource.host, "h");
}

TEST(ConfigYamlDecode, UnreadableOrMalformedFileIsAnError) {
    TempDir dir;
    ServerConfig config;
    EXPECT_FALSE(jox::config::load_server_config(dir.file("absent.yml"), config).ok());
    // The list is never closed, so this is a syntax error for the whole file and not a single bad
    // value as in the test above.
    std::string path = dir.write("bad.yml", "port: [1, 2\nsalt: x\n");
    EXPECT_FALSE(jox::config::load_server_config(path, config).ok());
}

TEST(ConfigYamlDecode, NoSecretOnOutput) {
    TempDir dir;
    // The secret sits right where the syntax breaks, the text a parser error would be most likely
    // to quote. Both the returned message and the printed output are searched for it.
    std::string path = dir.write("s.yml", "salt: [secret-salt\n");  // malformed
    ServerConfig config;
    testing::internal::CaptureStdout();
    auto status = jox::config::load_server_config(path, config);
    jox::log::flush_logs();  // printed lines are written by the log writer
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message().find("secret-salt"), std::string::npos);
    EXPECT_EQ(out.find("secret-salt"), std::string::npos);
}

// ENV value -> file that init_config must read (in the folder named by dbConfig.config).
struct EnvCase {
    const char* name;
    const char* env;  // nullptr: unset
    const char* file;
};

// Shows the case name in test output, in place of the bytes of a struct that holds pointers.
void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class ConfigInitConfigEnv : public ::testing::TestWithParam<EnvCase> {};

TEST_P(ConfigInitConfigEnv, ReadsTheNamedFile) {
    const EnvCase& c = GetParam();
    TempDir dir;
    ::setenv("JOX_MANAGE_ROOT", dir.path().c_str(), 1);
    // The pieces join to {"dbConfig":{"config":"<folder>/yaml"}}, so init_config() has to follow
    // this entry to reach the YAML files.
    dir.write("app/config/config.json", R"({"dbConfig":{"config":")" + dir.path() + R"(/yaml"}})");
    // All three files exist and each holds its own name as the salt. A wrong choice therefore
    // shows up as the wrong name instead of a missing file.
    for (const char* candidate : {"application.local.yml", "application.prod.yml", "application..yml"})
        dir.write(std::string("yaml/") + candidate, std::string("salt: ") + candidate + "\n");
    if (c.env) ::setenv("ENV", c.env, 1);
    else ::unsetenv("ENV");
    // Clears the settings left by an earlier case, so the salt checked below can only come from
    // this call.
    jox::config::set_server_config({});
    auto status = jox::config::init_config();
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(jox::config::server_config().salt, c.file);
}

INSTANTIATE_TEST_SUITE_P(Frame, ConfigInitConfigEnv,
                         ::testing::Values(EnvCase{"unset", nullptr, "application.local.yml"},
                                           EnvCase{"prod", "prod", "application.prod.yml"},
                                           EnvCase{"empty", "", "application..yml"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigInitConfig, MissingYamlOrConfigIsAnError) {
    TempDir dir;
    ::setenv("JOX_MANAGE_ROOT", dir.path().c_str(), 1);
    // The order matters: this first call fails for want of config.json. Once that is written, the
    // second call gets further and fails only because the YAML file named by ENV does not exist.
    EXPECT_FALSE(jox::config::init_config().ok());  // no config.json
    dir.write("app/config/config.json", R"({"dbConfig":{"config":")" + dir.path() + R"("}})");
    ::setenv("ENV", "nowhere", 1);
    EXPECT_FALSE(jox::config::init_config().ok());  // no application.nowhere.yml
}

}  // namespace
