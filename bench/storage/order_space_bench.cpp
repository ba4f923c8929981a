// GetOrderMiner's allocation of a new order over 1,000 active miners with 100,000 earlier allocation rows,
// on SQLite. Goal: under 20 ms per new order. Prints median, p95 and max.
//   bench_order_space [miners] [earlier_rows] [orders] [index]
// With "index", miner_space_dis also gets a covering index for the per-miner sums (miner_id, lock,
// deleted_at, space); without, the table has the indexes of its own schema only.
// Results go to standard error (standard output carries the service's log lines).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <soci/soci.h>

#include "storage/order_miner_reply.hpp"
#include "storage/order_space.hpp"
#include "storage/storage_test_db.hpp"

using namespace jox;

int main(int argc, char** argv) {
    const int miners = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int earlier = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int orders = argc > 3 ? std::atoi(argv[3]) : 200;
    const bool indexed = argc > 4 && std::string(argv[4]) == "index";

    test::StorageTestDb db("sqlite3");
    std::mt19937_64 rng(7);
    std::vector<int64_t> ids;
    {
        soci::transaction txn(db.admin());
        for (int i = 0; i < miners; ++i)
            ids.push_back(db.add_miner(std::to_string(100000 + rng() % 100000), 1 + rng() % 10));
        for (int i = 0; i < earlier; ++i)
            db.add_share(ids[rng() % ids.size()], "old-" + std::to_string(i / 4), std::to_string(1 + rng() % 20));
        for (int i = 0; i < orders; ++i) db.add_selling_order(std::to_string(1000000 + i), "bill", "500 PST");
        txn.commit();
    }
    if (indexed) {
        // The schema already indexes order_id.
        db.admin() << "CREATE INDEX IF NOT EXISTS idx_miner_space_dis_order_id ON miner_space_dis (order_id)";
        db.admin()
            << "CREATE INDEX idx_miner_space_dis_locked ON miner_space_dis (miner_id, \"lock\", deleted_at, space)";
    }
    storage::OrderSpaceAllocator allocator(db.database());
    std::vector<double> ms;
    for (int i = 0; i < orders; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = storage::order_miner_reply(allocator.get_order_space_fun(1000000 + i));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (reply.order_miner_size() == 0) {
            std::fprintf(stderr, "order %d got no miners\n", i);
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::fprintf(stderr, "GetOrderMiner new-order allocation: %d miners, %d earlier rows, %d orders, %s\n", miners,
                 earlier, orders, indexed ? "with the covering index" : "schema indexes only");
    std::fprintf(stderr, "  median %.2f ms  p95 %.2f ms  max %.2f ms  (goal < 20 ms)\n", ms[ms.size() / 2],
                 ms[ms.size() * 95 / 100], ms.back());
    return 0;
}
