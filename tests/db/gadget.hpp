/*
 * Defines two row types and their mappings for the database tests. Each table() builds its
 * description once, on first use, and hands out the same object afterwards; the id, time and memo
 * columns are not listed because based_table adds them.
 */
#pragma once
// A table type of the tests: one field of every kind, reserved words as column names, a mixed-case name.
#include "db/table.hpp"

namespace jox::testing {

struct Gadget : db::BaseEntity {
    std::string name;
    int64_t count = 0;
    // Optional so that NULL and a stored 0 stay distinct.
    std::optional<int64_t> level;
    double precision = 0;
    bool lock = false;
    db::Timestamp seen_at;
    Decimal amount;

    static const db::Table<Gadget>& table() {
        using C = db::Column<Gadget>;
        static const auto t = db::based_table<Gadget>("test_Gadget_cutMerkle",
                                                      {
                                                          C("name", "name", &Gadget::name).keyed_text(),
                                                          C("count", "count", &Gadget::count),
                                                          C("level", "level", &Gadget::level),
                                                          C("precision", "precision", &Gadget::precision),
                                                          C("lock", "lock", &Gadget::lock),
                                                          C("seen_at", "seenAt", &Gadget::seen_at),
                                                          C("amount", "amount", &Gadget::amount),
                                                      });
        return t;
    }
};

// The same table with a unique key on (name, count).
struct KeyedGadget : Gadget {
    // Hides Gadget::table(), so queries on KeyedGadget go to keyed_gadget, which maps just two of
    // the inherited fields. The casts turn pointers to Gadget members into the KeyedGadget
    // pointers its columns need.
    static const db::Table<KeyedGadget>& table() {
        using C = db::Column<KeyedGadget>;
        // The lambda adds the unique key while the description is still mutable, before it becomes
        // const.
        static const auto t = [] {
            auto t = db::based_table<KeyedGadget>(
                "keyed_gadget",
                {
                    C("name", "name", static_cast<std::string KeyedGadget::*>(&Gadget::name)).keyed_text(),
                    C("count", "count", static_cast<int64_t KeyedGadget::*>(&Gadget::count)),
                });
            t.unique_keys = {{"name", "count"}};
            return t;
        }();
        return t;
    }
};

}  // namespace jox::testing
