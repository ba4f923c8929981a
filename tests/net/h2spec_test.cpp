// HTTP/2 conformance of the listener: the h2spec tool's whole suite (generic, http2 and hpack groups)
// against a served handler. Runs when the tool is present (H2SPEC names it, or the shared tools folder
// beside the repository holds it) and is skipped with a message otherwise.
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "net/echo_handler.hpp"
#include "net/test_support.hpp"

namespace jox::net::testing {
namespace {

std::string h2spec_path() {
    if (const char* named = std::getenv("H2SPEC"); named && *named) return named;
    return JOX_H2SPEC_DEFAULT;
}

TEST(NetH2spec, EveryCasePasses) {
    std::string tool = h2spec_path();
    if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "h2spec not found at " << tool << "; conformance not run";
    auto running = serve(TestHandler{});
    auto result = run_command(tool + " -h 127.0.0.1 -p " + std::to_string(running.port) + " -P /api/v1/ping -o 5 2>&1");
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(result.output, summary,
                                  std::regex(R"((\d+) tests, (\d+) passed, (\d+) skipped, (\d+) failed)")))
        << result.output;
    EXPECT_EQ(summary[4].str(), "0") << result.output;
    EXPECT_EQ(summary[2].str(), summary[1].str()) << result.output;
    EXPECT_GE(std::stoi(summary[1].str()), 146);
}

}  // namespace
}  // namespace jox::net::testing
