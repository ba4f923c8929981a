// The README's "First steps as an operator", run as written: every curl line of the section goes through
// sh and the real curl to the real process, with the loopback doubles of the chain node, gateway, history
// indexer and storage-node daemon behind it, and every answer must be the one the README shows under it.
// The section cannot drift from what the service answers.
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/service_process.hpp"
#include "chain/crypto/keys.hpp"
#include "doubles/chain_node/chain_node_double.hpp"
#include "doubles/daemon/daemon_double.hpp"
#include "doubles/gateway/gateway_double.hpp"
#include "doubles/indexer/indexer_double.hpp"
#include "frame/json.hpp"
#include "source_paths.hpp"
#include "storage.pb.h"

namespace jox::testing {
namespace {

using test::ServiceRoot;

constexpr char kSectionStart[] = "<!-- first steps: run by tests/e2e/first_steps_test.cpp -->";
constexpr char kSectionEnd[] = "<!-- end of first steps -->";

// What the README's lines name, as the doubles must know it.
constexpr char kPoolAccount[] = "poolaccount1";  // the account inside the key file
constexpr char kPoolWif[] = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";
constexpr char kKeyFile[] = "/tests/chain/crypto/fixtures/small_with_mac.json";
constexpr char kMinerAccount[] = "minerone1111";
constexpr char kDaemonPeer[] = "12D3KooWDaemonPeerOfThePool";

// One curl line of the section and the answer shown under it.
struct Step {
    std::string command;
    SortedJson answer;
};

std::string section_of_readme() {
    const std::string readme = test::read_file(std::filesystem::path(JOX_SOURCE_DIR) / "README.md");
    const auto start = readme.find(kSectionStart);
    const auto end = readme.find(kSectionEnd);
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    return readme.substr(start, end - start);
}

// The section's fenced blocks in order: a ```sh block that starts with curl is a step, the ```json block
// after it is its answer. Other ```sh blocks set the variables, which the test sets itself.
std::vector<Step> steps_of(const std::string& section) {
    std::vector<Step> steps;
    std::istringstream lines(section);
    std::string line, fence, block;
    while (std::getline(lines, line)) {
        if (fence.empty()) {
            if (line.starts_with("```")) {
                fence = line.substr(3);
                block.clear();
            }
            continue;
        }
        if (line != "```") {
            block += line + "\n";
            continue;
        }
        if (fence == "sh" && block.starts_with("curl ")) steps.push_back({block, nullptr});
        if (fence == "json") {
            const bool after_its_line = !steps.empty() && steps.back().answer.is_null();
            EXPECT_TRUE(after_its_line) << "an answer without its curl line:\n" << block;
            if (after_its_line) steps.back().answer = SortedJson::parse(block, nullptr, false);
        }
        fence.clear();
    }
    return steps;
}

// `text` as one word of sh.
std::string single_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// "<name>" in an answer of the README stands for a value that varies from run to run.
bool is_placeholder(const SortedJson& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() > 2 && text.front() == '<' && text.back() == '>';
}

// The shell variable a placeholder's value goes into: "<token>" gives TOKEN.
std::string variable_of(const std::string& placeholder) {
    std::string name;
    for (unsigned char c : placeholder.substr(1, placeholder.size() - 2))
        name += c == ' ' ? '_' : static_cast<char>(std::toupper(c));
    return name;
}

// Whether `actual` is `expected` with its placeholders filled in; the values they stood for go to `seen`.
bool matches(const SortedJson& expected, const SortedJson& actual, std::map<std::string, std::string>& seen) {
    if (is_placeholder(expected)) {
        seen[variable_of(expected.get<std::string>())] = actual.is_string() ? actual.get<std::string>() : actual.dump();
        return true;
    }
    if (expected.type() != actual.type() || expected.size() != actual.size()) return expected == actual;
    if (expected.is_object()) {
        for (const auto& [key, value] : expected.items())
            if (!actual.contains(key) || !matches(value, actual[key], seen)) return false;
        return true;
    }
    if (expected.is_array()) {
        for (size_t i = 0; i < expected.size(); ++i)
            if (!matches(expected[i], actual[i], seen)) return false;
        return true;
    }
    return expected == actual;
}

// config.json as scripts/setup-and-run.sh writes it under `root`: the script's own text, its shell
// variables filled in; discarded when the script no longer holds it.
SortedJson setup_script_config(const std::string& root) {
    const std::string script = test::read_file(std::filesystem::path(JOX_SOURCE_DIR) / "scripts/setup-and-run.sh");
    const std::string start_mark = "<<JSON\n", end_mark = "\nJSON\n";
    const auto start = script.find(start_mark);
    const auto end = script.find(end_mark, start);
    if (start == std::string::npos || end == std::string::npos) return SortedJson::value_t::discarded;
    std::string text = script.substr(start + start_mark.size(), end - start - start_mark.size());
    for (const auto& [variable, value] : {std::pair<std::string, std::string>{"$config_dir", root + "/app/config"},
                                          std::pair<std::string, std::string>{"$root", root}})
        for (auto at = text.find(variable); at != std::string::npos; at = text.find(variable, at + value.size()))
            text.replace(at, variable.size(), value);
    return SortedJson::parse(text, nullptr, false);
}

// The script's time settings are seconds, as the service reads them: a few minutes at most each.
TEST(SetupScript, WritesItsTimeSettingsInSeconds) {
    const SortedJson config = setup_script_config("/opt/jox_manage");
    ASSERT_FALSE(config.is_discarded()) << "scripts/setup-and-run.sh writes no config.json the test can read";
    const std::pair<const char*, const char*> time_settings[] = {
        {"httpCliConfig", "timeout"}, {"httpCliConfig", "keepAlive"}, {"circuitConfig", "circuitCloseSleepWindows"}};
    for (const auto& [section, field] : time_settings) {
        SCOPED_TRACE(std::string(section) + "." + field);
        ASSERT_TRUE(config[section][field].is_number_integer());
        EXPECT_GE(config[section][field].get<int>(), 1);
        EXPECT_LE(config[section][field].get<int>(), 300);
    }
    EXPECT_EQ(config["chainConfig"]["gateway"], "") << "the README's first steps ask the operator to fill it in";
}

class FirstSteps : public ::testing::Test {
protected:
    void SetUp() override {
        const auto key = chain::PrivateKey::from_string(kPoolWif).value().public_key();
        node_.set_authority(kPoolAccount, key);
        node_.set_account(kMinerAccount, {{"account_name", kMinerAccount}});
        gateway_ = std::make_unique<test::GatewayDouble>(
            test::GatewayEndpoints{node_.url(), indexer_.url(), node_.url() + "/v1/chain", node_.chain_id()});
        proto::HostIDReply host;
        host.set_peerid(kDaemonPeer);
        daemon_.set_reply("GetHostID", host);
        write_configuration();
        service_.start();
        ASSERT_FALSE(test::wait_for_ping(port_, "--http1.1").empty()) << service_.output();
    }

    void TearDown() override { service_.stop(); }

    // The configuration that scripts/setup-and-run.sh writes, with the chain's gateway and the storage-node
    // daemon filled in, as the section asks of the operator.
    void write_configuration() {
        SortedJson config = setup_script_config(service_.root().string());
        ASSERT_FALSE(config.is_discarded()) << "scripts/setup-and-run.sh writes no config.json the test can read";
        config["chainConfig"]["gateway"] = gateway_->url() + "/gateway";
        service_.write("app/config/config.json", config.dump(2));
        const std::string daemon = fmt::format("daemonAddress: \"{}\"\n", daemon_.address());
        service_.write_settings(port_, daemon + ServiceRoot::kSqlite);
    }

    // Runs one step's lines with sh, the variables set first; curl has a time limit so that no step hangs.
    std::string run(const std::string& command) {
        std::string script = "curl() { command curl --max-time 30 \"$@\"; }\n";
        for (const auto& [name, value] : variables_) script += name + "=" + single_quoted(value) + "\n";
        service_.write("step.sh", script + command);
        return test::command_output("sh " + (service_.root() / "step.sh").string());
    }

    unsigned short port_ = test::free_port();
    test::ChainNodeDouble node_;
    test::IndexerDouble indexer_;
    test::DaemonDouble daemon_;
    std::unique_ptr<test::GatewayDouble> gateway_;
    ServiceRoot service_;
    std::map<std::string, std::string> variables_{{"API", fmt::format("http://127.0.0.1:{}/api/v1", port_)},
                                                  {"KEYFILE", std::string(JOX_SOURCE_DIR) + kKeyFile}};
};

TEST_F(FirstSteps, EveryLineOfTheReadmeAnswersAsShown) {
    const auto steps = steps_of(section_of_readme());
    ASSERT_GE(steps.size(), 7u) << "the README's first steps were not found between their markers";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_FALSE(step.answer.is_discarded() || step.answer.is_null()) << "no readable answer under the line";
        const std::string body = run(step.command);
        const SortedJson answer = SortedJson::parse(body, nullptr, false);
        const std::string shown = "the README shows:\n" + step.answer.dump(2) + "\nthe service answered:\n" + body;
        ASSERT_TRUE(matches(step.answer, answer, variables_)) << shown << "\n" << service_.output();
    }
}

}  // namespace
}  // namespace jox::testing
