#pragma once
// The statement text of a query chain whose shape never changes between calls (the same table, columns,
// conditions, order and paging; only the bound values differ), built once per engine and kept. A hot
// read keeps one in a function-local static and hands it to Query::shape().
#include <array>
#include <mutex>
#include <string>

#include "db/dialect.hpp"

namespace jox::db {

class ShapeMemo {
public:
    // The text for `engine`, built by `build()` on first use.
    template <class Build>
    const std::string& text(Engine engine, Build&& build) {
        const auto slot = static_cast<size_t>(engine);
        std::call_once(built_[slot], [&] { texts_[slot] = build(); });
        return texts_[slot];
    }

private:
    static constexpr size_t kEngines = 3;
    std::array<std::once_flag, kEngines> built_;
    std::array<std::string, kEngines> texts_;
};

}  // namespace jox::db
