#pragma once
// Driver-side storage of one statement's bound values, and a prepared query that keeps it between runs.
// The driver binds by reference, so the storage lives as long as the statement.
#include <string>
#include <vector>

#include <soci/soci.h>

#include "db/value.hpp"

namespace jox::db {

struct Bound {
    std::string text;
    long long integer = 0;
    double real = 0;
    soci::indicator ind = soci::i_ok;
    enum class Slot { text, integer, real } type = Slot::text;
};

// Storage for `args`, each slot typed after its value (NULL: a text slot marked null).
std::vector<Bound> bind_storage(const Values& args);
// Writes `args` into storage of the same shape (the same number of values, each of its slot's type).
void refill_storage(std::vector<Bound>& bound, const Values& args);
// One letter per value's type, which together with the text tells whether a prepared query fits.
std::string bound_types(const Values& args);

// A query prepared once on its session and run again with new values. Member order matters: the
// statement refers to the storage and the row, so it is declared last and destroyed first.
struct CachedQuery {
    explicit CachedQuery(soci::session& session) : statement(session) {}
    std::string types;  // bound_types of the values it was prepared for
    std::vector<Bound> bound;
    soci::row row;
    soci::statement statement;
};

}  // namespace jox::db
