/*
 * Checks how the text of config.json becomes the typed configuration, and where that file is
 * looked for. A table of small documents fixes what the parser accepts or refuses, and the tests
 * after it look at the values that accepted documents yield. The last ones go through the file
 * system, where the JOX_MANAGE_ROOT environment variable decides the folder. That variable belongs
 * to the whole process and outlives a test, so each test here that depends on it sets or clears it
 * first.
 */
#include "config/pool_config.hpp"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "frame/temp_dir.hpp"

namespace {

using jox::config::parse_cfg_config;
using jox::config::parse_cfg_config_text;
using jox::testing::TempDir;

struct ParseCase {
    const char* name;
    const char* json;
    bool ok;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ConfigConfigParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConfigConfigParse, AcceptsOrRefuses) {
    const ParseCase& c = GetParam();
    auto result = parse_cfg_config_text(c.json);
    // The parser's message is added only when the parse failed, since an accepted document has no
    // error to show.
    EXPECT_EQ(result.ok(), c.ok) << c.json << (result.ok() ? "" : " -> " + result.message());
}

// Unknown keys are skipped at any depth, but what they hold must still be valid: a trailing comma,
// a repeated key or 1e400 inside them refuses the document. Repeats count per object, so sibling
// objects may share a key, while chainInfo and chain_info clash because both name one field. A
// null leaves the default, and quoted numbers are taken, up to 18446744073709551615 (2^64 - 1) for
// port. The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Frame, ConfigConfigParse,
    ::testing::Values(
        ParseCase{"empty_object", R"({})", true},
        ParseCase{"trailing_comma_top", R"({"chainConfig":{"gateway":"g"},})", false},
        ParseCase{"trailing_comma_nested", R"({"chainConfig":{"gateway":"g",}})", false},
        ParseCase{"trailing_comma_in_unknown_array", R"({"junk":[1,2,]})", false},
        ParseCase{"trailing_comma_in_unknown_object", R"({"junk":{"a":1,}})", false},
        ParseCase{"single_quotes", R"({'chainConfig':{}})", false}, ParseCase{"comment", "{/* c */}", false},
        ParseCase{"malformed", R"({"chainConfig":)", false}, ParseCase{"trailing_garbage", R"({} x)", false},
        ParseCase{"duplicate_top", R"({"minerPool":{},"minerPool":{}})", false},
        ParseCase{"duplicate_nested", R"({"chainConfig":{"gateway":"a","gateway":"b"}})", false},
        ParseCase{"duplicate_json_and_proto_name", R"({"chainConfig":{"chainInfo":"a","chain_info":"b"}})", false},
        ParseCase{"duplicate_in_repeated_message", R"({"httpCliConfig":{"host":[{"host":"a","host":"b"}]}})", false},
        ParseCase{"duplicate_inside_unknown", R"({"junk":{"a":1,"a":2}})", false},
        ParseCase{"same_key_in_sibling_objects", R"({"chainConfig":{"host":"a"},"minerPool":{"rpc":"b"},
                   "httpCliConfig":{"host":[{"host":"x"},{"host":"y"}]}})",
                  true},
        ParseCase{"wrong_type_string_field", R"({"chainConfig":{"gateway":5}})", false},
        ParseCase{"wrong_type_int_fraction", R"({"chainConfig":{"defaultBenchmarkStakeRate":1.5}})", false},
        ParseCase{"wrong_type_bool", R"({"chainConfig":{"syncBlockChain":"yes"}})", false},
        ParseCase{"wrong_type_message", R"({"chainConfig":"x"})", false},
        ParseCase{"wrong_type_number_as_bool", R"({"chainConfig":{"port":true}})", false},
        ParseCase{"wrong_type_repeated_not_array", R"({"httpCliConfig":{"host":{"host":"a"}}})", false},
        ParseCase{"wrong_type_repeated_element", R"({"httpCliConfig":{"url":["u"]}})", false},
        ParseCase{"bool_and_repeated_right", R"({"chainConfig":{"syncBlockChain":true},
                   "httpCliConfig":{"url":[{"uri":"u","cfg":{"host":[]}}]}})",
                  true},
        ParseCase{"unknown_keys_any_depth", R"({"extra":{"deep":[1,{"x":null}]},
                   "chainConfig":{"unknown":true,"gateway":"g"},"httpCliConfig":{"host":[{"zz":1}]}})",
                  true},
        ParseCase{"null_leaves_default", R"({"minerPool":null,"chainConfig":{"port":null}})", true},
        ParseCase{"nan_rate", R"({"chainConfig":{"proceedRate":"NaN"}})", true},
        ParseCase{"infinity_rate", R"({"chainConfig":{"proceedRate":"-Infinity"}})", true},
        ParseCase{"top_level_array", R"([])", false},
        ParseCase{"negative_unsigned", R"({"chainConfig":{"port":-1}})", false},
        ParseCase{"unsigned_max", R"({"chainConfig":{"port":"18446744073709551615"}})", true},
        ParseCase{"unsigned_overflow", R"({"chainConfig":{"port":18446744073709551616})", false},
        ParseCase{"number_overflow_in_unknown", R"({"x":1e400})", false},
        ParseCase{"deep_unknown_nesting", R"({"x":[[[[[[[[[[[[[[[[[[[[{"a":{"b":{}}}]]]]]]]]]]]]]]]]]]]]})", true},
        ParseCase{"invalid_utf8", "{\"chainConfig\":{\"gateway\":\"\xff\"}}", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigConfigRead, ValuesThroughBothNamesAndQuotedNumbers) {
    auto result = parse_cfg_config_text(R"({
        "chainConfig": {"chain_info": "http://info", "port": "8888", "proceedRate": "0.9",
                        "default_benchmark_stake_rate": "9007199254740993"},
        "httpCliConfig": {"timeout": 30, "url": [{"uri": "u1", "cfg": {"timeout": "7"}}]}
    })");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result->chainconfig().chain_info(), "http://info");
    EXPECT_EQ(result->chainconfig().port(), 8888u);
    EXPECT_FLOAT_EQ(result->chainconfig().proceedrate(), 0.9f);
    // The value is 2^53 + 1, which no double can hold, so this passes only if the quoted number is
    // read as an integer all the way. Rewriting the file is different: there an unquoted number of
    // this size is rounded.
    EXPECT_EQ(result->chainconfig().default_benchmark_stake_rate(), 9007199254740993LL);
    // Stops the test when the list has another length, because url(0) on an empty list is out of
    // range.
    ASSERT_EQ(result->httpcliconfig().url_size(), 1);
    EXPECT_EQ(result->httpcliconfig().url(0).cfg().timeout(), 7u);

    auto json_name = parse_cfg_config_text(R"({"chainConfig":{"chainInfo":"http://info"}})");
    ASSERT_TRUE(json_name.ok());
    EXPECT_EQ(json_name->chainconfig().chain_info(), "http://info");
}

TEST(ConfigConfigRead, NanRateAndMissingMinerPool) {
    auto result = parse_cfg_config_text(R"({"chainConfig":{"proceedRate":"NaN"}})");
    ASSERT_TRUE(result.ok());
    // NaN is unequal even to itself, so an ordinary equality check would fail here.
    EXPECT_TRUE(std::isnan(result->chainconfig().proceedrate()));
    // An absent section can be told from an empty one only through has_minerpool(). The accessor
    // still returns a default message whose strings are empty, so code may read its fields without
    // checking first.
    EXPECT_FALSE(result->has_minerpool());
    EXPECT_EQ(result->minerpool().rpc(), "");
    EXPECT_EQ(result->minerpool().p2p(), "");
}

TEST(ConfigConfigRead, MissingFileIsAnError) {
    TempDir dir;
    auto result = parse_cfg_config(dir.file("absent.json"));
    ASSERT_FALSE(result.ok());
    // The message must name the file, so that whoever reads it knows which path was tried.
    EXPECT_NE(result.message().find("absent.json"), std::string::npos);
}

TEST(ConfigConfigRead, RereadSeesAnEdit) {
    TempDir dir;
    ::setenv("JOX_MANAGE_ROOT", dir.path().c_str(), 1);
    // Shows that the path follows the variable set just above, so the writes below land in the
    // very file read_config() opens.
    EXPECT_EQ(jox::config::config_json_path(), dir.path() + "/app/config/config.json");
    dir.write("app/config/config.json", R"({"chainConfig":{"defaultBenchmarkStakeRate":10}})");
    auto first = jox::config::read_config();
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(first->chainconfig().default_benchmark_stake_rate(), 10);
    dir.write("app/config/config.json", R"({"chainConfig":{"defaultBenchmarkStakeRate":25}})");
    // Reads the file a second time in the same process. A reader that kept its first result would
    // still answer 10, so an edit takes effect without a restart only while nothing is cached.
    auto second = jox::config::read_config();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->chainconfig().default_benchmark_stake_rate(), 25);
}

TEST(ConfigConfigRead, RootDefaultsToOpt) {
    ::unsetenv("JOX_MANAGE_ROOT");
    EXPECT_EQ(jox::frame::root_dir(), "/opt/jox_manage");
    ::setenv("JOX_MANAGE_ROOT", "", 1);
    // An empty variable counts as unset here. ENV, which selects the YAML file, behaves
    // differently: its empty value is used as it is and gives "application..yml".
    EXPECT_EQ(jox::frame::root_dir(), "/opt/jox_manage");
}

}  // namespace
