/*
 * Turns the data source settings into an open Database. The driver name selects a builder that
 * produces a ConnectSpec, with values quoted as that client's connection text requires.
 * open_database() then creates the SQLite file if needed, builds a pool whose factory opens and
 * prepares sessions from a copy of the spec, and acquires one session before handing the pool
 * over. Failures travel back as error results, and exceptions from opening a session are turned
 * into such results too.
 */
#include "db/connect.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "db/sqlite_functions.hpp"
#include "db/statement.hpp"
#include "frame/files.hpp"

namespace jox::db {

namespace fs = std::filesystem;

// Works byte by byte, so "a b@c" becomes "a%20b%40c" and a UTF-8 letter of two bytes becomes two
// escapes. The unsigned type matters: std::isalnum is undefined for negative values, and a
// negative number would not print as two hex digits.
std::string percent_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// A quote or backslash gets a backslash in front, so that it cannot end the value early or swallow
// the closing quote: it's becomes 'it\'s'.
std::string mysql_option_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

namespace {

// Zero, the value when no port is set, and negative numbers select the fallback: 0 with 3306 gives
// "3306".
std::string port_text(int64_t port, int64_t fallback) { return std::to_string(port > 0 ? port : fallback); }

// Where the server is, as the settings name it (an empty host is the client's local default).
std::string server_text(const config::DataSourceConfig& s, int64_t default_port) {
    return (s.host.empty() ? "localhost" : s.host) + ":" + port_text(s.port, default_port);
}

ConnectSpec postgres_spec(const config::DataSourceConfig& s) {
    // A colon marks an IPv6 address, which a URI needs in brackets, or its colons would be taken
    // for the port separator: "::1" becomes "[::1]". Other hosts are percent-encoded.
    std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : percent_encode(s.host);
    ConnectSpec spec;
    spec.engine = Engine::postgres;
    spec.backend = "postgresql";
    // The options part is itself percent-encoded and reads "-c TimeZone=UTC" once decoded, so the
    // session starts in UTC.
    spec.connect_string = fmt::format("postgresql://{}:{}@{}:{}/{}?sslmode=disable&options=-c%20TimeZone%3DUTC",
                                      percent_encode(s.username), percent_encode(s.password), host,
                                      port_text(s.port, 5432), percent_encode(s.database));
    spec.database = s.database;
    spec.server = server_text(s, 5432);
    return spec;
}

ConnectSpec mysql_spec(const config::DataSourceConfig& s) {
    ConnectSpec spec;
    spec.engine = Engine::mysql;
    spec.backend = "mysql";
    spec.connect_string = fmt::format(
        "host={} port={} db={} user={} password={} charset={}", mysql_option_quote(s.host), port_text(s.port, 3306),
        mysql_option_quote(s.database), mysql_option_quote(s.username), mysql_option_quote(s.password),
        mysql_option_quote(s.charset.empty() ? "utf8mb4" : s.charset));
    spec.database = s.database;
    spec.server = server_text(s, 3306);
    return spec;
}

// Runs on each session that open_session() opens, because time zone, date style and busy time-out
// belong to a connection and not to the database. The first failing statement ends it, and the
// session is then not handed out.
Status prepare_session(soci::session& session, Engine engine) {
    switch (engine) {
        case Engine::sqlite: {
            if (auto r = run_query(session, "PRAGMA journal_mode=WAL", {}); !r) return r.error();
            if (auto r = run_query(session, "PRAGMA busy_timeout=30000", {}); !r) return r.error();
            // The backend's type is known by its name; its connection handle is a public member.
            auto* backend = static_cast<soci::sqlite3_session_backend*>(session.get_backend());
            // Functions registered on a SQLite connection exist on that connection alone, so a
            // session that skipped this step would not know them.
            return register_sqlite_functions(backend->conn_);
        }
        case Engine::postgres: {
            // Both settings fix how the server writes times as text: in UTC and in year-month-day
            // order, whatever the server's own defaults are.
            if (auto r = run_exec(session, "SET TIME ZONE 'UTC'", {}); !r) return r.error();
            if (auto r = run_exec(session, "SET DateStyle = 'ISO, YMD'", {}); !r) return r.error();
            // The sums and counts over whole indexes run in one process: starting parallel workers costs more
            // than it saves at these sizes, and on a busy machine many times more.
            if (auto r = run_exec(session, "SET max_parallel_workers_per_gather = 0", {}); !r) return r.error();
            return {};
        }
        case Engine::mysql: {
            if (auto r = run_exec(session, "SET time_zone = '+00:00'", {}); !r) return r.error();
            return {};
        }
    }
    return {};
}

}  // namespace

ConnectSpec sqlite_file_spec(const std::string& path) {
    ConnectSpec spec;
    spec.engine = Engine::sqlite;
    spec.backend = "sqlite3";
    spec.sqlite_file = path;
    // The quotes keep a path with blanks together as one option value. This time-out is in
    // seconds, matching the 30000 milliseconds set in prepare_session().
    spec.connect_string = fmt::format("db=\"{}\" timeout=30", path);
    return spec;
}

std::string describe_database(const ConnectSpec& spec) {
    switch (spec.engine) {
        case Engine::sqlite: return "the SQLite database " + frame::absolute_path(spec.sqlite_file);
        case Engine::postgres: return fmt::format("the PostgreSQL database \"{}\" on {}", spec.database, spec.server);
        case Engine::mysql: return fmt::format("the MariaDB database \"{}\" on {}", spec.database, spec.server);
    }
    return "the database";
}

Result<ConnectSpec> connect_spec(const config::DataSourceConfig& source) {
    if (source.driver_name == "postgres") return postgres_spec(source);
    if (source.driver_name == "mysql") return mysql_spec(source);
    if (source.driver_name == "sqlite3") {
        if (source.database.empty())
            return make_error("datasource.database is empty: driver sqlite3 needs the name of its file");
        // The path is relative to the working directory: a database named "pool.db" opens
        // "database/pool.db".
        return sqlite_file_spec("database/" + source.database);
    }
    if (source.driver_name.empty()) return make_error("datasource.driverName is empty: use mysql, postgres or sqlite3");
    return make_error(fmt::format("datasource.driverName \"{}\" is no database driver: use mysql, postgres or sqlite3",
                                  source.driver_name));
}

Status ensure_sqlite_file(const std::string& path) {
    std::error_code ec;
    // An existing file is left alone. If the test itself fails, exists() returns false and the
    // steps below go on and report what stops them.
    if (fs::exists(path, ec)) return {};
    const fs::path absolute = frame::absolute_path(path);
    const fs::path parent = absolute.parent_path();
    // A separate code, because `ec` may still hold an error from exists() when there is no parent
    // to create.
    std::error_code made;
    if (!parent.empty()) fs::create_directories(parent, made);
    if (made) return make_error(fmt::format("cannot create the directory {}: {}", parent.string(), made.message()));
    // Without O_EXCL or O_TRUNC, a file that another process created in the meantime is opened and
    // keeps its content. An empty file is a valid, empty SQLite database.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return make_error(
            fmt::format("cannot create the database file {}: {}", absolute.string(), std::strerror(errno)));
    ::close(fd);
    return {};
}

// SOCI reports failures by throwing; here they become error results. soci_error derives from
// std::exception, so its handler has to come first.
Result<std::unique_ptr<soci::session>> open_session(const ConnectSpec& spec) {
    try {
        auto session = std::make_unique<soci::session>(spec.backend, spec.connect_string);
        if (auto st = prepare_session(*session, spec.engine); !st) return st.error();
        return session;
    } catch (const soci::soci_error& e) {
        return make_error(e.get_error_message());
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

Result<std::shared_ptr<Database>> open_database(const ConnectSpec& spec, PoolLimits limits) {
    if (spec.engine == Engine::sqlite) {
        if (auto st = ensure_sqlite_file(spec.sqlite_file); !st) return st.error();
    }
    // The factory holds its own copy of `spec`, since the pool may open further sessions after
    // this call has returned and the caller's spec is gone.
    auto pool = SessionPool::create([spec] { return open_session(spec); }, limits);
    {
        // The block ends the lease before `pool` is moved into the Database. The error keeps its
        // kind and gains the description of the database in front.
        auto first = pool->acquire();  // fails now on a wrong password or an unreachable server
        if (!first) return make_error(describe_database(spec) + ": " + first.message(), first.error().kind);
    }
    return std::make_shared<Database>(spec.engine, std::move(pool));
}

Result<std::shared_ptr<Database>> open_database(const config::DataSourceConfig& source, PoolLimits limits) {
    auto spec = connect_spec(source);
    if (!spec) return spec.error();
    return open_database(*spec, limits);
}

}  // namespace jox::db
