// The rewrite of config.json: the fixed written form, what a rewrite keeps, and the files a failed
// rewrite leaves as they were.
#include "config/config_write.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include <gtest/gtest.h>

#include "config/pool_config.hpp"
#include "frame/json.hpp"
#include "frame/temp_dir.hpp"

namespace jox::config {
namespace {

using jox::testing::read_file;
using jox::testing::TempDir;

// The edit most rewrite tests pass to rewrite_config_file. It stops at the first error, so a
// minerPool that cannot be written into is reported by the rpc step and p2p is not tried. The p2p
// value carries <, > and & so that a rewrite also exercises the escaping of those characters.
Status set_publish_address(SortedJson& document) {
    if (auto st = set_in_section(document, "minerPool", "rpc", "pool.example.com"); !st) return st;
    return set_in_section(document, "minerPool", "p2p", "12D3KooW<peer>&");
}

TEST(ConfigFormat, WritesTheFixedFormByteForByte) {
    const auto document = SortedJson::parse(R"({
        "zeta": {"b": [1, 2.5, -1.5, 1e-7, 1e21, 123456789012], "a": {}, "c": []},
        "Alpha": "<tag> & \u2028 \"quoted\"\n",
        "mid": {"t": true, "f": false, "n": null, "x": 0.1}
    })");
    const std::string expected =
        "{\n"
        "    \"Alpha\": \"\\u003ctag\\u003e \\u0026 \\u2028 \\\"quoted\\\"\\n\",\n"
        "    \"mid\": {\n"
        "        \"f\": false,\n"
        "        \"n\": null,\n"
        "        \"t\": true,\n"
        "        \"x\": 0.1\n"
        "    },\n"
        "    \"zeta\": {\n"
        "        \"a\": {},\n"
        "        \"b\": [\n"
        "            1,\n"
        "            2.5,\n"
        "            -1.5,\n"
        "            1e-7,\n"
        "            1e+21,\n"
        "            123456789012\n"
        "        ],\n"
        "        \"c\": []\n"
        "    }\n"
        "}";
    auto text = format_config_text(document);
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(*text, expected);
}

TEST(ConfigFormat, IntegersPassThroughDoublePrecision) {
    struct Case {
        const char* input;
        const char* written;
    };
    // Numbers take the value of a double. Above 2^53 doubles are 2 apart, so 9007199254740993 lies
    // halfway between ...992 and ...994 and goes to the even one, ...992. Above 2^54 they are 4
    // apart, so 18014398509481985 drops to ...984. A whole number loses its fraction part (4.0
    // becomes 4), and 0.30000000000000004 needs all its digits to read back as the same double.
    const Case cases[] = {
        {"9007199254740993", "9007199254740992"},  // above 2^53: the nearest double
        {"18014398509481985", "18014398509481984"},     {"-9007199254740993", "-9007199254740992"}, {"4.0", "4"},
        {"0.30000000000000004", "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        auto text = format_config_text(SortedJson::parse(c.input));
        ASSERT_TRUE(text.ok()) << c.input;
        EXPECT_EQ(*text, c.written) << c.input;
    }
    // JSON has no form for infinity, so the formatter must return an error instead of text. The
    // value is put into the document directly because JSON text cannot spell it.
    EXPECT_FALSE(format_config_text(SortedJson{{"x", std::numeric_limits<double>::infinity()}}).ok());
}

// Each test gets its own folder, and path stays empty until write() or the test itself sets it.
struct ConfigFile : ::testing::Test {
    TempDir dir;
    std::string path;

    // Also points path at the file, which the other helpers and the tests then use. The mode is
    // set with chmod because the mode given at creation is cut by the umask, and a file that
    // already exists would keep its earlier one.
    void write(const std::string& content, mode_t mode = 0644) {
        path = dir.write("config.json", content);
        ::chmod(path.c_str(), mode);
    }
    mode_t mode() const {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type,
        // so the result compares directly with a value such as 0640.
        return info.st_mode & 07777;
    }
};

TEST_F(ConfigFile, RewriteSetsThePublishAddressAndKeepsEverythingElse) {
    // The mode 0640 differs from the usual 0644, so a rewrite that replaced the file without
    // carrying its mode over would show. The keys "extra" and "unknownKey" are there to prove that
    // settings the edit does not touch survive.
    write(R"({"minerPool": {"rpc": "old", "extra": 1}, "chainConfig": {"port": "8888", "proceedRate": 0.9},
              "unknownKey": {"kept": true}})",
          0640);
    auto st = rewrite_config_file(path, set_publish_address);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(read_file(path),
              "{\n"
              "    \"chainConfig\": {\n"
              "        \"port\": \"8888\",\n"
              "        \"proceedRate\": 0.9\n"
              "    },\n"
              "    \"minerPool\": {\n"
              "        \"extra\": 1,\n"
              "        \"p2p\": \"12D3KooW\\u003cpeer\\u003e\\u0026\",\n"
              "        \"rpc\": \"pool.example.com\"\n"
              "    },\n"
              "    \"unknownKey\": {\n"
              "        \"kept\": true\n"
              "    }\n"
              "}");
    EXPECT_EQ(mode(), 0640u);
    auto read_back = config::parse_cfg_config(path);
    ASSERT_TRUE(read_back.ok()) << read_back.message();
    EXPECT_EQ(read_back->minerpool().p2p(), "12D3KooW<peer>&");
    EXPECT_EQ(read_back->chainconfig().port(), 8888u);
    EXPECT_FLOAT_EQ(read_back->chainconfig().proceedrate(), 0.9f);
}

TEST_F(ConfigFile, ASectionThatIsAbsentOrNullIsCreated) {
    // A missing minerPool and a null one both count as no section yet. A section of another type,
    // such as a string, is refused instead, as RefusedRewritesLeaveTheFileAsItWas checks.
    for (const char* content : {R"({"chainConfig": {}})", R"({"minerPool": null})"}) {
        write(content);
        auto st = rewrite_config_file(path, set_publish_address);
        ASSERT_TRUE(st.ok()) << content << ": " << st.message();
        auto read_back = config::parse_cfg_config(path);
        ASSERT_TRUE(read_back.ok()) << read_back.message();
        EXPECT_EQ(read_back->minerpool().rpc(), "pool.example.com") << content;
    }
}

TEST_F(ConfigFile, A64BitSettingAbove2To53ComesBackAsTheNearestDouble) {
    // The edit touches only minerPool, yet the whole document is written again with its numbers as
    // doubles. An untouched 9007199254740993 (2^53 + 1) therefore comes back as 9007199254740992.
    write(R"({"chainConfig": {"defaultBenchmarkStakeRate": 9007199254740993}})");
    ASSERT_TRUE(rewrite_config_file(path, set_publish_address).ok());
    auto read_back = config::parse_cfg_config(path);
    ASSERT_TRUE(read_back.ok()) << read_back.message();
    EXPECT_EQ(read_back->chainconfig().default_benchmark_stake_rate(), 9007199254740992);
}

TEST_F(ConfigFile, RefusedRewritesLeaveTheFileAsItWas) {
    struct Case {
        const char* content;
        ErrorKind kind;
    };
    // The port case is valid as it stands: 18446744073709551615 is 2^64 - 1, the largest unsigned
    // 64-bit value. As a double it becomes 2^64, one past the range, so the rewrite must refuse
    // rather than leave a file the reader would reject.
    const Case cases[] = {
        {R"({"minerPool": {"rpc": "a"},})", ErrorKind::invalid_input},  // trailing comma
        {R"(["not", "an", "object"])", ErrorKind::invalid_input},
        {R"({"minerPool": "text"})", ErrorKind::invalid_input},                            // no object to write into
        {R"({"chainConfig": {"port": 18446744073709551615}})", ErrorKind::invalid_input},  // rounds out of range
        {"{\"minerPool\": {\"rpc\": \"\xff\"}}", ErrorKind::invalid_input},                // not UTF-8
        {R"({"chainConfig": {"port": 1e400}})", ErrorKind::invalid_input},                 // no double holds it
    };
    for (const auto& c : cases) {
        write(c.content);
        auto st = rewrite_config_file(path, set_publish_address);
        ASSERT_FALSE(st.ok()) << c.content;
        EXPECT_EQ(st.error().kind, c.kind) << c.content << ": " << st.message();
        EXPECT_EQ(read_file(path), c.content);
    }
    // A file that does not exist has its own error kind, so a caller can tell it from one with bad
    // content.
    auto missing = rewrite_config_file(dir.file("absent.json"), set_publish_address);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

TEST_F(ConfigFile, AnEditThatRefusesWritesNothing) {
    write(R"({"minerPool": {"rpc": "a"}})");
    auto st = rewrite_config_file(path, [](SortedJson&) -> Status { return invalid_input_error("no"); });
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(read_file(path), R"({"minerPool": {"rpc": "a"}})");
}

TEST_F(ConfigFile, ANewFileThatCannotBeWrittenKeepsTheOldOne) {
    // A name this long leaves no room for the temporary file's name beside it.
    path = dir.write(std::string(250, 'c') + ".json", R"({"minerPool": {"rpc": "a"}})");
    // The name is 250 + 5 = 255 bytes, the usual limit for one file name on Linux, so anything
    // longer beside it cannot be created. The content is valid, which is why the error is internal
    // and not invalid_input.
    auto st = rewrite_config_file(path, set_publish_address);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::internal);
    EXPECT_EQ(read_file(path), R"({"minerPool": {"rpc": "a"}})");
}

TEST_F(ConfigFile, ALinkIsFollowedToItsFile) {
    write(R"({"minerPool": {"rpc": "a"}})");
    const std::string link = dir.file("link.json");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(rewrite_config_file(link, set_publish_address).ok());
    struct stat info {};
    // lstat describes the link itself where stat would follow it. A rewrite that renamed its new
    // file onto the link's path would leave a regular file here and the real file unchanged.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_NE(read_file(path).find("pool.example.com"), std::string::npos);
}

}  // namespace
}  // namespace jox::config
