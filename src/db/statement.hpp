#pragma once
// Runs one SQL text with "?" placeholders and bound values on one driver session. Driver errors come back
// as values holding only the engine's own message (never the statement's bound values).
#include <string>
#include <string_view>

#include "db/value.hpp"
#include "frame/result.hpp"

namespace soci {
class session;
}

namespace jox::db {

// "?" outside quotes becomes ":p1", ":p2", ...; answers the number of placeholders through `count`.
// With `keep_marks` (SQLite, whose named parameters are looked up linearly) the "?" stay.
std::string number_placeholders(std::string_view sql, size_t& count, bool keep_marks = false);

class StatementCache;

// With `cache` (the session's own), a query whose shape ran before on this session reuses its prepared
// statement where the engine allows it.
Result<Rows> run_query(soci::session& session, std::string_view sql, const Values& args,
                       StatementCache* cache = nullptr);
// Answers the number of affected rows.
Result<int64_t> run_exec(soci::session& session, std::string_view sql, const Values& args);
// Runs an INSERT and answers the new row's id: `returning_id` is set when the statement ends in
// "RETURNING id" (PostgreSQL); otherwise the driver's last insert id is read. 0 when no row was inserted.
Result<int64_t> run_insert(soci::session& session, std::string_view sql, const Values& args, std::string_view table,
                           bool returning_id);

}  // namespace jox::db
