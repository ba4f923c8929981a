// One bucket-usage pass over many miners against object-storage doubles (which check every request's
// signature), on SQLite. The miners are spread over SERVERS doubles, each knowing its own miners' buckets.
//   bench_bucket_usage MINERS [SERVERS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "doubles/objstore/objstore_double.hpp"
#include "frame/json.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "objstore/bucket_usage.hpp"

// Builds the whole scene before the clock starts: the storage doubles, their bucket lists, a
// migrated SQLite database and one active miner row per bucket. It then times a single call of
// update_buckets_usage with the default options. Afterwards it reads the effect back from two
// places, the miner table for rows written and the doubles' own counters for refused signatures.
int main(int argc, char** argv) {
    using namespace jox;
    const int miners = argc > 1 ? std::atoi(argv[1]) : 1000;
    // At least one server, since the count is the divisor that assigns miners below.
    const int server_count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    std::vector<std::unique_ptr<test::ObjstoreDouble>> servers;
    // Runs parallel to servers: entry s becomes the bucket list of double s.
    std::vector<SortedJson> buckets(server_count, SortedJson::object());
    for (int s = 0; s < server_count; ++s) {
        servers.push_back(std::make_unique<test::ObjstoreDouble>());
        if (!servers.back()->running()) {
            std::fprintf(stderr, "object-storage double did not start\n");
            return 1;
        }
    }
    // Miner i belongs to server i % server_count, and the row loop below must use the same rule or
    // a miner would point at a double without its bucket. With 8 servers, miner 10 has bucket10 of
    // size 1010 on server 2.
    for (int i = 0; i < miners; ++i) buckets[i % server_count]["bucket" + std::to_string(i)] = {{"size", 1000 + i}};
    for (int s = 0; s < server_count; ++s) servers[s]->configure({{"buckets", buckets[s]}});

    std::string why_not;
    auto temp = jox::testing::TempDatabase::create(db::Engine::sqlite, why_not);
    if (!temp || !db::migrate_all(temp->db(), models::pool_and_chain_steps())) {
        std::fprintf(stderr, "database: %s\n", why_not.c_str());
        return 1;
    }
    std::vector<models::MinerEntity> rows(miners);
    for (int i = 0; i < miners; ++i) {
        rows[i].status = "active";
        rows[i].address = servers[i % server_count]->base_url();
        rows[i].bucket = "bucket" + std::to_string(i);
        rows[i].access_key = test::ObjstoreDouble::kAccessKey;
        rows[i].secret_key = test::ObjstoreDouble::kSecretKey;
        if (auto st = db::create(temp->db(), rows[i]); !st) return 1;
    }
    const auto options = objstore::default_usage_pass_options();
    // Only the pass lies between the two clock readings; inserting the miners is already over.
    const auto start = std::chrono::steady_clock::now();
    auto done = objstore::update_buckets_usage(temp->db(), options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Counts the miners whose usage text is no longer empty; if this query fails, the printed
    // count is -1.
    auto updated = db::Query<models::MinerEntity>(temp->db()).where_cmp("buckets_usage", "<>", std::string()).count();
    // Each double counts its own refusals, so the total has to be summed over all of them.
    int refused = 0;
    for (const auto& server : servers) refused += server->stats()["bad_signature"].get<int>();
    std::printf(
        "%d miners on %d servers: pass %s in %.2f s with %zu requests at a time, %lld rows written, "
        "%d signatures refused\n",
        miners, server_count, done ? "done" : done.message().c_str(), seconds, options.concurrency,
        static_cast<long long>(updated ? *updated : -1), refused);
    return 0;
}
