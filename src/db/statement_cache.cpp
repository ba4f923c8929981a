#include "db/statement_cache.hpp"

#include "db/cached_query.hpp"

namespace jox::db {

StatementCache::StatementCache() = default;
StatementCache::~StatementCache() = default;

CachedQuery* StatementCache::find(const std::string& key) {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.get();
}

CachedQuery& StatementCache::put(const std::string& key, std::unique_ptr<CachedQuery> entry) {
    // Texts that differ per call (paging numbers, IN lists) would otherwise grow it without end.
    if (entries_.size() >= kCapacity) entries_.clear();
    auto& slot = entries_[key];
    slot = std::move(entry);
    return *slot;
}

void StatementCache::drop(const std::string& key) { entries_.erase(key); }

}  // namespace jox::db
