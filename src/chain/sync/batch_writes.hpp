#pragma once
// Writes of a sync pass grouped into transactions, so that a pass over many rows does not pay one
// commit per row. A batch that fails is rolled back and its rows are written one by one outside a
// transaction, so that one bad row costs only itself.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "db/database.hpp"
#include "frame/result.hpp"

namespace jox::chain::sync {

inline constexpr std::size_t kRowsPerBatch = 500;

template <class Item>
void write_in_batches(db::Database& db, const std::vector<Item>& items,
                      const std::function<Status(db::Executor&, const Item&)>& write,
                      const std::function<void(const Item&, const Status&)>& on_error,
                      std::size_t batch = kRowsPerBatch) {
    for (std::size_t first = 0; first < items.size(); first += batch) {
        const std::size_t last = std::min(items.size(), first + batch);
        auto together = db.transaction([&](db::Executor& ex) -> Status {
            for (std::size_t i = first; i < last; ++i)
                if (auto written = write(ex, items[i]); !written) return written;
            return {};
        });
        if (together) continue;
        for (std::size_t i = first; i < last; ++i)
            if (auto written = write(db, items[i]); !written) on_error(items[i], written);
    }
}

}  // namespace jox::chain::sync
