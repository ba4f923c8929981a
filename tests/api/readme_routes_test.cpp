// The README's table of routes is the route tables themselves: a route added, moved or given another
// access without the README following fails here. The expected table is printed on failure.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "api/account/account_routes.hpp"
#include "api/consumer/consumer_routes.hpp"
#include "api/manage/manage_routes.hpp"
#include "api/miner/miner_routes.hpp"
#include "api/pool/pool_routes.hpp"
#include "api/profit/profit_routes.hpp"
#include "api/provider/provider_routes.hpp"
#include "source_paths.hpp"

namespace jox::api {
namespace {

// Both markers include their line break, so the text cut out between them starts at the table's
// first row and ends with a complete line.
constexpr char kTableStart[] = "<!-- routes: generated from the route tables -->\n";
constexpr char kTableEnd[] = "<!-- end of routes -->\n";

// Row paths may come without a leading slash, which is added here: "stake" in minerProvider
// becomes /api/v1/minerProvider/stake. An empty path is left alone and stands for the group's own
// address.
template <class H>
void add_group(std::string& table, const std::string& group, const std::vector<web::RouteRow<H>>& rows) {
    for (const auto& row : rows) {
        std::string path(row.path);
        if (!path.empty() && path.front() != '/') path.insert(0, "/");
        table += "| " + std::string(row.method) + " | `/api/v1/" + group + path + "` | " +
                 (row.access == web::Access::login ? "login" : "open") + " |\n";
    }
}

// The ping route is in none of the group tables and is written by hand. The order of the calls is
// the order the README must follow.
std::string route_table() {
    std::string table = "| Method | Path | Access |\n|---|---|---|\n| GET | `/api/v1/ping` | open |\n";
    add_group(table, "minerProvider", provider::provider_routes());
    add_group(table, "minerConsumer", consumer::consumer_routes());
    add_group(table, "miner", miner::miner_routes());
    add_group(table, "minerManage", manage::manage_routes());
    add_group(table, "minerPool", pool::pool_routes());
    add_group(table, "profit/income", profit::income_routes());
    add_group(table, "profit/payout", profit::payout_routes());
    add_group(table, "account", account::account_routes());
    return table;
}

// Gives an empty text when the file cannot be read, a marker is missing or they are in the wrong
// order; the last check also keeps the unsigned length from wrapping round. With the start marker
// at 100, its 49 characters and the end marker at 400, the cut begins at 149 and is 251 long.
std::string readme_table() {
    std::ifstream in(std::filesystem::path(JOX_SOURCE_DIR) / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const auto start = readme.find(kTableStart);
    const auto end = readme.find(kTableEnd);
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    return readme.substr(start + std::string(kTableStart).size(), end - start - std::string(kTableStart).size());
}

TEST(ReadmeRoutes, ListEveryRouteOfTheRouteTables) {
    const std::string expected = route_table();
    // The comparison is exact, spaces and row order included, so the printed table can be pasted
    // between the markers as it stands.
    EXPECT_EQ(readme_table(), expected) << "the README's route table should read, between its markers:\n" << expected;
}

}  // namespace
}  // namespace jox::api
