#pragma once
// A table type of the tests: one field of every kind, reserved words as column names, a mixed-case name.
#include "db/table.hpp"

namespace jox::testing {

struct Gadget : db::BaseEntity {
    std::string Name;
    int64_t Count = 0;
    std::optional<int64_t> Level;
    double Precision = 0;
    bool Lock = false;
    db::Timestamp SeenAt;
    Decimal Amount;

    static const db::Table<Gadget>& table() {
        using C = db::Column<Gadget>;
        static const auto t = db::based_table<Gadget>("test_Gadget_cutMerkle", {
            C("name", "name", &Gadget::Name).keyed_text(),
            C("count", "count", &Gadget::Count),
            C("level", "level", &Gadget::Level),
            C("precision", "precision", &Gadget::Precision),
            C("lock", "lock", &Gadget::Lock),
            C("seen_at", "seenAt", &Gadget::SeenAt),
            C("amount", "amount", &Gadget::Amount),
        });
        return t;
    }
};

// The same table with a unique key on (name, count).
struct KeyedGadget : Gadget {
    static const db::Table<KeyedGadget>& table() {
        using C = db::Column<KeyedGadget>;
        static const auto t = [] {
            auto t = db::based_table<KeyedGadget>("keyed_gadget", {
                C("name", "name", static_cast<std::string KeyedGadget::*>(&Gadget::Name)).keyed_text(),
                C("count", "count", static_cast<int64_t KeyedGadget::*>(&Gadget::Count)),
            });
            t.unique_keys = {{"name", "count"}};
            return t;
        }();
        return t;
    }
};

}  // namespace jox::testing
