/*
 * Prepares and runs SQL through SOCI, turning "?" marks and Values into bound parameters and
 * result rows into Values. Each call checks the placeholder count against the values before
 * anything reaches the driver. Queries on SQLite with a cache and fixed columns reuse a prepared
 * statement; other statements are prepared for a single run. SOCI keeps references to the bound
 * storage and the row, so both must stay in place as long as their statement is used.
 */
#include "db/statement.hpp"

#include <fmt/format.h>
#include <soci/soci.h>

#include "db/cached_query.hpp"
#include "db/statement_cache.hpp"

namespace jox::db {

namespace {

// Calls `on_mark(at)` for each "?" outside quotes, in order.
template <class OnMark>
void for_each_mark(std::string_view sql, OnMark&& on_mark) {
    // A doubled quote needs no special case: in 'it''s ?' the second quote closes the text and the
    // third opens it again, so the mark stays quoted.
    size_t i = sql.find_first_of("?'\"`");
    while (i != std::string_view::npos) {
        if (sql[i] == '?') {
            on_mark(i);
            i = sql.find_first_of("?'\"`", i + 1);
            continue;
        }
        const size_t close = sql.find(sql[i], i + 1);  // the quote's end; an unclosed one runs to the end
        if (close == std::string_view::npos) return;
        i = sql.find_first_of("?'\"`", close + 1);
    }
}

size_t count_placeholders(std::string_view sql) {
    size_t count = 0;
    for_each_mark(sql, [&](size_t) { ++count; });
    return count;
}

}  // namespace

// For "a = ? AND b = ?" the result is "a = :p1 AND b = :p2" and `count` is 2. Any earlier value of
// `count` is overwritten.
std::string number_placeholders(std::string_view sql, size_t& count, bool keep_marks) {
    if (keep_marks) {
        count = count_placeholders(sql);
        return std::string(sql);
    }
    std::string out;
    out.reserve(sql.size() + 16);
    count = 0;
    size_t copied = 0;
    for_each_mark(sql, [&](size_t at) {
        out.append(sql, copied, at - copied);
        out += ":p";
        out += std::to_string(++count);
        // Skips the "?" itself, so the next copy starts right behind it.
        copied = at + 1;
    });
    out.append(sql, copied);
    return out;
}

std::vector<Bound> bind_storage(const Values& args) {
    std::vector<Bound> out(args.size());
    refill_storage(out, args);
    return out;
}

// Overwrites the values inside the existing elements, so the addresses a prepared statement holds
// stay valid. `bound` needs at least as many elements as `args`, and for a prepared statement the
// types must be those it was bound with.
void refill_storage(std::vector<Bound>& bound, const Values& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const Value& v = args[i];
        Bound& b = bound[i];
        b.ind = soci::i_ok;
        if (is_null(v)) {
            b.ind = soci::i_null;
        } else if (auto* s = std::get_if<std::string>(&v)) {
            b.text = *s;
        } else if (auto* n = std::get_if<int64_t>(&v)) {
            b.integer = *n;
            b.type = Bound::Slot::integer;
        } else {
            b.real = std::get<double>(v);
            b.type = Bound::Slot::real;
        }
    }
}

// One letter per value, picked by the variant's index, so kLetters must follow the order of
// Value's alternatives: a null, a text and an integer give "nsi". Part of the cache check, because
// a prepared statement is tied to the slot types it was bound with.
std::string bound_types(const Values& args) {
    static constexpr char kLetters[] = {'n', 's', 'i', 'd'};
    std::string out;
    out.reserve(args.size());
    for (const Value& v : args) out += kLetters[v.index()];
    return out;
}

namespace {

// soci::use refers to the element's member and indicator rather than copying them, so `bound` must
// not be resized or destroyed while `st` still runs.
void exchange_uses(soci::statement& st, std::vector<Bound>& bound) {
    for (Bound& b : bound) {
        switch (b.type) {
            case Bound::Slot::text: st.exchange(soci::use(b.text, b.ind)); break;
            case Bound::Slot::integer: st.exchange(soci::use(b.integer, b.ind)); break;
            case Bound::Slot::real: st.exchange(soci::use(b.real, b.ind)); break;
        }
    }
}

// One-time statements: PostgreSQL runs them in one round trip (no named prepared statement to create
// and drop), the other engines alike.
void prepare_once(soci::statement& st, const std::string& text, std::vector<Bound>& bound) {
    // Parameters are registered before define_and_bind, which attaches them to the prepared
    // statement. A caller that wants rows registers its row before calling this.
    exchange_uses(st, bound);
    st.alloc();
    st.prepare(text, soci::details::st_one_time_query);
    st.define_and_bind();
}

std::string format_tm(const std::tm& t) {
    // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 print as
    // 2024-03.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                       t.tm_min, t.tm_sec);
}

Value read_cell(const soci::row& row, size_t i) {
    // Tested first, because reading a null cell through row.get throws.
    if (row.get_indicator(i) == soci::i_null) return std::monostate{};
    switch (row.get_properties(i).get_data_type()) {
        case soci::dt_string:
        case soci::dt_xml: return row.get<std::string>(i);
        case soci::dt_double: return row.get<double>(i);
        case soci::dt_integer: return static_cast<int64_t>(row.get<int>(i));
        case soci::dt_long_long: return static_cast<int64_t>(row.get<long long>(i));
        case soci::dt_unsigned_long_long: return static_cast<int64_t>(row.get<unsigned long long>(i));
        case soci::dt_date: return format_tm(row.get<std::tm>(i));
        default: return std::monostate{};
    }
}

// what() would add SOCI's context, which can include the statement and its parameters; this takes
// the engine's message alone.
Error driver_error(const soci::soci_error& e) { return make_error(e.get_error_message()); }

Status check_count(size_t placeholders, const Values& args) {
    if (placeholders != args.size()) {
        return make_error(fmt::format("statement has {} placeholders but {} values", placeholders, args.size()));
    }
    return {};
}

}  // namespace

namespace {

Rows fetch_all(soci::statement& st, const soci::row& row) {
    Rows rows;
    // execute(true) also fetches the first row, so the loop reads before it fetches again. Every
    // fetch overwrites the same `row`, hence the copy into `cells`; no result gives empty Rows.
    for (bool got = st.execute(true); got; got = st.fetch()) {
        Values cells;
        cells.reserve(row.size());
        for (size_t i = 0; i < row.size(); ++i) cells.push_back(read_cell(row, i));
        rows.push_back(std::move(cells));
    }
    return rows;
}

// A statement whose result columns cannot change under a schema change: no "*" but in COUNT(*).
bool fixed_columns(std::string_view text) {
    // "COUNT(*)" passes, "SELECT * FROM t" does not. A product such as "a * 2" is refused as well,
    // which only costs it the cache.
    for (size_t at = text.find('*'); at != std::string_view::npos; at = text.find('*', at + 1)) {
        if (at == 0 || text[at - 1] != '(' || at + 1 >= text.size() || text[at + 1] != ')') return false;
    }
    return true;
}

Result<Rows> run_cached_query(soci::session& session, StatementCache& cache, std::string_view text,
                              const Values& args) {
    const std::string types = bound_types(args);
    CachedQuery* query = cache.find(text, types);
    try {
        if (query) {
            refill_storage(query->bound, args);
        } else {
            // Built on the heap because the statement refers to the row and bound values inside
            // the same object; moving the pointer into the cache leaves their addresses alone.
            auto made = std::make_unique<CachedQuery>(session);
            made->types = types;
            made->bound = bind_storage(args);
            made->statement.exchange(soci::into(made->row));
            exchange_uses(made->statement, made->bound);
            made->statement.alloc();
            made->statement.prepare(std::string(text), soci::details::st_repeatable_query);
            made->statement.define_and_bind();
            // Stored only after preparing succeeded, so a text that fails to prepare never enters
            // the cache.
            query = &cache.put(text, std::move(made));
        }
        return fetch_all(query->statement, query->row);
    } catch (const soci::soci_error& e) {
        // Destroys the entry `query` may point to, so it must not be used from here on.
        cache.drop(text);
        return driver_error(e);
    } catch (const std::exception& e) {
        cache.drop(text);
        return make_error(e.what());
    }
}

}  // namespace

Result<Rows> run_query(soci::session& session, std::string_view sql, const Values& args, StatementCache* cache) {
    const bool sqlite = session.get_backend_name() == "sqlite3";
    // SQLite keeps the "?" marks, so the text is used as given.
    if (cache && sqlite && fixed_columns(sql)) {
        if (auto st = check_count(count_placeholders(sql), args); !st) return st.error();
        return run_cached_query(session, *cache, sql, args);
    }
    size_t count = 0;
    std::string text = number_placeholders(sql, count, sqlite);
    if (auto st = check_count(count, args); !st) return st.error();
    std::vector<Bound> bound = bind_storage(args);
    try {
        // Declared before the statement so that it is destroyed after it.
        soci::row row;
        soci::statement st(session);
        st.exchange(soci::into(row));
        prepare_once(st, text, bound);
        return fetch_all(st, row);
    } catch (const soci::soci_error& e) {
        // soci_error derives from std::exception, so its handler has to come first for
        // driver_error to be used.
        return driver_error(e);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

Result<int64_t> run_exec(soci::session& session, std::string_view sql, const Values& args) {
    size_t count = 0;
    std::string text = number_placeholders(sql, count, session.get_backend_name() == "sqlite3");
    if (auto st = check_count(count, args); !st) return st.error();
    std::vector<Bound> bound = bind_storage(args);
    try {
        soci::statement st(session);
        prepare_once(st, text, bound);
        st.execute(true);
        return static_cast<int64_t>(st.get_affected_rows());
    } catch (const soci::soci_error& e) {
        return driver_error(e);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

Result<int64_t> run_insert(soci::session& session, std::string_view sql, const Values& args, std::string_view table,
                           bool returning_id) {
    if (returning_id) {
        // With RETURNING the insert yields a row, so it runs as a query, without the cache.
        auto rows = run_query(session, sql, args);
        if (!rows) return rows.error();
        if (rows->empty()) return int64_t{0};
        int64_t id = 0;
        value_as_int(rows->front().front(), id);
        return id;
    }
    auto affected = run_exec(session, sql, args);
    if (!affected) return affected.error();
    // Without a new row the driver could still report the id of an earlier insert, so it is not
    // asked.
    if (*affected == 0) return int64_t{0};
    try {
        long long id = 0;
        if (!session.get_last_insert_id(std::string(table), id)) return make_error("no inserted id");
        return static_cast<int64_t>(id);
    } catch (const soci::soci_error& e) {
        return driver_error(e);
    }
}

}  // namespace jox::db
