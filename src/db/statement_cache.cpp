/*
 * Keeps one prepared query per statement text, owned by the map; replacing, dropping or clearing
 * an entry ends the pointers and references handed out for it.
 */
#include "db/statement_cache.hpp"

#include "db/cached_query.hpp"

namespace jox::db {

// Defined here, where CachedQuery is complete, as deleting through unique_ptr requires.
StatementCache::StatementCache() = default;
StatementCache::~StatementCache() = default;

CachedQuery* StatementCache::find(std::string_view text, std::string_view types) {
    auto it = entries_.find(text);
    // An entry with other types stays until put replaces it.
    if (it == entries_.end() || it->second->types != types) return nullptr;
    return it->second.get();
}

CachedQuery& StatementCache::put(std::string_view text, std::unique_ptr<CachedQuery> entry) {
    auto it = entries_.find(text);
    if (it != entries_.end()) {
        it->second = std::move(entry);
        return *it->second;
    }
    // Texts that differ per call (paging numbers, IN lists) would otherwise grow it without end.
    if (entries_.size() >= kCapacity) entries_.clear();
    auto& slot = entries_[std::string(text)];
    slot = std::move(entry);
    return *slot;
}

void StatementCache::drop(std::string_view text) {
    if (auto it = entries_.find(text); it != entries_.end()) entries_.erase(it);
}

}  // namespace jox::db
