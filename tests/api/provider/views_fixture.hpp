#pragma once
// The stored pool the bill and order views are tested over: bills, selling orders, miners and their
// shares, incomes and challenge answers, with a stand-in storage-node daemon on loopback.
#include <string>
#include <vector>

#include "api/support/route_rig.hpp"
#include "doubles/daemon/daemon_double.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"

namespace jox::testing {

// The keys of the first row of the answer's "data", in the order they were written.
std::vector<std::string> first_row_keys(const HttpAnswer& answer);

class ProviderViews : public RouteRig {
protected:
    void SetUp() override;
    void adjust_services(service::Services& services) override;

    // Writes the pool below into the rig's database.
    //   bills "9" (active, 2 orders, dividend "1.5", ordered 2024-03-10), "10" (active, 1 order, 2024-03-12),
    //   "11" (active, no orders, 2024-03-05), "12" (withdrawn, 1 order, 2024-03-06);
    //   orders "101" (bill 9, daemon id "z101"), "102" (bill 9, no daemon id), "103" (bill 10, "z103"),
    //   "104" (bill 12, "z104"), all with order_created_at set;
    //   miners 1 (address "https://m1.example"), 2 (empty address, 10.0.0.2 port 9000);
    //   shares in force: order 101 on miner 1 twice, order 102 on miner 2; one released share on miner 2
    //   for order 103;
    //   incomes of bill 9: "0.1" OrderIncome, "0.2" OrderDividend, "5" of another kind;
    //   answers of bill 9 / order 101: three failed with one reply hash and one success; the same for
    //   bill 12 / order 104.
    void seed_pool();

    // POST `path` with a JSON body; the envelope's result.
    SortedJson post(const std::string& path, const SortedJson& body, long status = 200);
    SortedJson get(const std::string& path, long status = 200);

    // The daemon's answer to GroupByIds: file count 2 and total 100 per asked id.
    void daemon_answers_per_id();

    test::DaemonDouble daemon_;
};

}  // namespace jox::testing
