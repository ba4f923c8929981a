#pragma once
// Prepared queries kept with one driver session, so a query shape run again on that session skips the
// engine's parse and plan. Used on SQLite only: its prepared statements re-prepare themselves after a
// schema change; PostgreSQL's named statements would fail instead ("cached plan must not change result
// type"), and the MySQL driver prepares on the client anyway.
#include <memory>
#include <string>
#include <unordered_map>

namespace jox::db {

struct CachedQuery;

class StatementCache {
public:
    StatementCache();
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The entry for `key` (statement text plus bound types), or null.
    CachedQuery* find(const std::string& key);
    // Keeps `entry` under `key`; the cache stays bounded by dropping everything once it is full.
    CachedQuery& put(const std::string& key, std::unique_ptr<CachedQuery> entry);
    // Drops one entry (after a failed run, whose driver state is unknown).
    void drop(const std::string& key);
    size_t size() const { return entries_.size(); }

    static constexpr size_t kCapacity = 128;

private:
    std::unordered_map<std::string, std::unique_ptr<CachedQuery>> entries_;
};

}  // namespace jox::db
