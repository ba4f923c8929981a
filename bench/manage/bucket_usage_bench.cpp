// One bucket-usage pass over many miners against the object-storage double (which checks every request's
// signature), on SQLite.
//   bench_bucket_usage MINERS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "doubles/objstore/objstore_double.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "objstore/bucket_usage.hpp"

int main(int argc, char** argv) {
    using namespace jox;
    const int miners = argc > 1 ? std::atoi(argv[1]) : 1000;
    test::ObjstoreDouble server;
    if (!server.running()) {
        std::fprintf(stderr, "object-storage double did not start\n");
        return 1;
    }
    nlohmann::json buckets = nlohmann::json::object();
    for (int i = 0; i < miners; ++i) buckets["bucket" + std::to_string(i)] = {{"size", 1000 + i}};
    server.configure({{"buckets", buckets}});

    std::string why_not;
    auto temp = jox::testing::TempDatabase::create(db::Engine::Sqlite, why_not);
    if (!temp || !db::migrate_all(temp->db(), models::pool_and_chain_steps())) {
        std::fprintf(stderr, "database: %s\n", why_not.c_str());
        return 1;
    }
    std::vector<models::MinerEntity> rows(miners);
    for (int i = 0; i < miners; ++i) {
        rows[i].status = "active";
        rows[i].address = server.base_url();
        rows[i].bucket = "bucket" + std::to_string(i);
        rows[i].access_key = test::ObjstoreDouble::kAccessKey;
        rows[i].secret_key = test::ObjstoreDouble::kSecretKey;
        if (auto st = db::create(temp->db(), rows[i]); !st) return 1;
    }
    const auto options = objstore::default_usage_pass_options();
    const auto start = std::chrono::steady_clock::now();
    auto done = objstore::update_buckets_usage(temp->db(), options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto updated = db::Query<models::MinerEntity>(temp->db()).where_cmp("buckets_usage", "<>", std::string()).count();
    const auto stats = server.stats();
    std::printf("%d miners: pass %s in %.2f s, %lld rows written, %d at most in flight, %d signatures refused\n",
                miners, done ? "done" : done.message().c_str(), seconds,
                static_cast<long long>(updated ? *updated : -1), stats["max_in_flight"].get<int>(),
                stats["bad_signature"].get<int>());
    return 0;
}
