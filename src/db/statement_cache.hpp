#pragma once
// Prepared queries kept with one driver session, so a query shape run again on that session skips the
// engine's parse and plan. Used on SQLite only: its prepared statements re-prepare themselves after a
// schema change; PostgreSQL's named statements would fail instead ("cached plan must not change result
// type"), and the MySQL driver prepares on the client anyway.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace jox::db {

struct CachedQuery;

class StatementCache {
public:
    StatementCache();
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The query prepared for `text` with values of `types` (see bound_types), or null.
    CachedQuery* find(std::string_view text, std::string_view types);
    // Keeps `entry` for `text`, in place of one prepared for other types; the cache stays bounded by
    // dropping everything once it is full.
    CachedQuery& put(std::string_view text, std::unique_ptr<CachedQuery> entry);
    // Drops one entry (after a failed run, whose driver state is unknown).
    void drop(std::string_view text);
    size_t size() const { return entries_.size(); }

    static constexpr size_t kCapacity = 128;

private:
    // Lookups by the statement text as given, without copying it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::unique_ptr<CachedQuery>, TextHash, std::equal_to<>> entries_;
};

}  // namespace jox::db
