// The README's settings tables follow the settings themselves: every field of config.json's schema is
// listed (read or not), and every key of the application.yml table is one the settings reader takes.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/server_config.hpp"
#include "miner.pb.h"
#include "source_paths.hpp"

namespace jox::config {
namespace {

// Reads the README anew on each call. If the file cannot be opened the text is empty, no section
// is found in it, and the tests stop at their own check for an empty section.
std::string readme() {
    std::ifstream in(std::filesystem::path(JOX_SOURCE_DIR) / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README's text between "<!-- settings: <file> -->" and the next "<!-- end of settings -->".
std::string settings_section(const std::string& file) {
    // The mark includes its line break, so it matches only when nothing follows it on the line,
    // and the section begins at the start of the next line.
    const std::string text = readme(), start_mark = "<!-- settings: " + file + " -->\n";
    const auto start = text.find(start_mark);
    if (start == std::string::npos) return {};
    // The search starts at the opening mark, since the end mark is the same for each section and
    // one belonging to an earlier section must not be taken.
    const auto end = text.find("<!-- end of settings -->", start);
    if (end == std::string::npos) return {};
    // With the mark for config.json (31 characters) found at 100 and the end mark at 500, this
    // takes 369 characters from position 131.
    return text.substr(start + start_mark.size(), end - start - start_mark.size());
}

// The first cell of every table row after the header, without its backticks.
std::vector<std::string> first_cells(const std::string& section) {
    std::vector<std::string> keys;
    std::istringstream lines(section);
    std::string line;
    for (bool header = true; std::getline(lines, line);) {
        if (line.rfind("| ", 0) != 0) continue;  // the header's rule and the text around the table
        // std::exchange returns the old flag and clears it, so just the first table row of the
        // section is skipped. The flag is not set again, so a section is expected to hold a single
        // table.
        if (std::exchange(header, false)) continue;
        // For a row starting "| `port` |" the next " |" is at 8, so the cell is the 6 characters
        // from position 2, backticks included. The line below then strips those and keeps "port".
        const auto cell = line.substr(2, line.find(" |", 2) - 2);
        if (cell.size() > 2 && cell.front() == '`' && cell.back() == '`')
            keys.push_back(cell.substr(1, cell.size() - 2));
    }
    return keys;
}

TEST(ReadmeSettings, ListEveryFieldOfTheConfigFile) {
    const std::string section = settings_section("config.json");
    ASSERT_FALSE(section.empty()) << "README has no config.json settings section";
    // The field names come from the compiled schema, so a field added to a section fails this test
    // until the README lists it.
    const auto* root = proto::ZConfig::descriptor();
    for (int i = 0; i < root->field_count(); ++i) {
        const auto* part = root->field(i);
        // message_type() is null for a field that is not a message, so the inner loop needs this
        // check to stop the test first. It also means that a plain setting at the top level of the
        // schema would fail here.
        ASSERT_NE(part->message_type(), nullptr) << part->json_name();
        for (int j = 0; j < part->message_type()->field_count(); ++j) {
            // The backticks on both sides make the match exact: `chainConfig.port` is not
            // satisfied by a longer name that begins the same way. Two levels are walked, so a
            // message nested deeper counts through the field that holds it.
            const std::string name = "`" + part->json_name() + "." + part->message_type()->field(j)->json_name() + "`";
            EXPECT_NE(section.find(name), std::string::npos)
                << name << " is missing from the README's config.json table";
        }
    }
}

// One text a key of the YAML file takes, and the record's member it lands in.
struct YamlKey {
    std::string value;
    std::function<std::string(const ServerConfig&)> member;
};

// Turns number members into text, so that they compare with the sample value in the same way as
// string members.
std::string text_of(int64_t n) { return std::to_string(n); }

TEST(ReadmeSettings, ListOnlyKeysTheSettingsReaderTakes) {
    // The sample values all differ from one another, so a key that lands in another key's member
    // fails the comparison. A new key of the settings reader needs an entry here as well as a row
    // in the README.
    const std::map<std::string, YamlKey> known{
        {"port", {"8123", [](const ServerConfig& c) { return text_of(c.port); }}},
        {"salt", {"pepper", [](const ServerConfig& c) { return c.salt; }}},
        {"tokenSecret", {"secret", [](const ServerConfig& c) { return c.token_secret; }}},
        {"orderAssetApi", {"http://indexer", [](const ServerConfig& c) { return c.order_asset_api; }}},
        {"memoHost", {"memo", [](const ServerConfig& c) { return c.memo_host; }}},
        {"daemonAddress", {"10.0.0.1:1", [](const ServerConfig& c) { return c.daemon_address; }}},
        {"headerTimeout", {"11", [](const ServerConfig& c) { return text_of(c.header_timeout); }}},
        {"idleTimeout", {"12", [](const ServerConfig& c) { return text_of(c.idle_timeout); }}},
        {"bodyTimeout", {"13", [](const ServerConfig& c) { return text_of(c.body_timeout); }}},
        {"headerMemory", {"14", [](const ServerConfig& c) { return text_of(c.header_memory); }}},
        {"bodyMemory", {"15", [](const ServerConfig& c) { return text_of(c.body_memory); }}},
        {"datasource.driverName", {"mysql", [](const ServerConfig& c) { return c.datasource.driver_name; }}},
        {"datasource.host", {"db.local", [](const ServerConfig& c) { return c.datasource.host; }}},
        {"datasource.port", {"3307", [](const ServerConfig& c) { return text_of(c.datasource.port); }}},
        {"datasource.database", {"pool", [](const ServerConfig& c) { return c.datasource.database; }}},
        {"datasource.username", {"user", [](const ServerConfig& c) { return c.datasource.username; }}},
        {"datasource.password", {"pw", [](const ServerConfig& c) { return c.datasource.password; }}},
        {"datasource.charset", {"latin1", [](const ServerConfig& c) { return c.datasource.charset; }}},
        {"datasource.loc", {"Local", [](const ServerConfig& c) { return c.datasource.loc; }}},
    };
    const auto listed = first_cells(settings_section("application.yml"));
    ASSERT_FALSE(listed.empty()) << "README has no application.yml settings section";
    // The lookup below catches a listed key that is not known here. This count catches the
    // opposite, a known key with no row, provided no row is repeated.
    EXPECT_EQ(listed.size(), known.size()) << "every key of the settings reader has one row";
    for (const auto& key : listed) {
        const auto found = known.find(key);
        ASSERT_NE(found, known.end()) << key << " is listed in the README but not known here";
        const auto dot = key.find('.');
        // A key with a dot becomes a nested entry: "datasource.port" gives a "datasource:" line
        // followed by an indented port: "3307", while "port" gives the single line port: "8123".
        // Values are always quoted, so number settings must also accept text.
        const std::string yaml = dot == std::string::npos ? key + ": \"" + found->second.value + "\"\n"
                                                          : key.substr(0, dot) + ":\n  " + key.substr(dot + 1) +
                                                                ": \"" + found->second.value + "\"\n";
        // A fresh record for each key, so a value left by an earlier key cannot make this one
        // pass.
        ServerConfig config;
        ASSERT_TRUE(decode_server_config(yaml, "test.yml", config).ok()) << yaml;
        EXPECT_EQ(found->second.member(config), found->second.value) << key << " is not read by the settings reader";
    }
}

}  // namespace
}  // namespace jox::config
