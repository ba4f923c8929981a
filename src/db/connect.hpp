#pragma once
// Opening the database named by the server settings: driver choice, connection options (each value quoted
// for its client, so that a blank or quote in a password changes nothing), the SQLite file under
// "database/", UTC sessions, SQLite in WAL mode with a busy time-out. No connection detail is ever part
// of an answer or a message.
#include <memory>
#include <string>

#include "config/server_config.hpp"
#include "db/database.hpp"
#include "frame/result.hpp"

namespace jox::db {

struct ConnectSpec {
    Engine engine = Engine::sqlite;
    std::string backend;         // the driver library's name: "sqlite3", "postgresql", "mysql"
    std::string connect_string;  // holds the password: never print it
    std::string sqlite_file;     // SQLite only: the database file
    std::string database;        // PostgreSQL and MariaDB: the database's name
    std::string server;          // PostgreSQL and MariaDB: "<host>:<port>"
};

// The database in words for messages, without a secret: "the SQLite database /abs/path",
// "the PostgreSQL database \"pool\" on 127.0.0.1:5432".
std::string describe_database(const ConnectSpec& spec);

// Driver names "sqlite3", "postgres" and "mysql", compared exactly; any other name is an error.
Result<ConnectSpec> connect_spec(const config::DataSourceConfig& source);

// A SQLite database at an explicit file path (tests, tools).
ConnectSpec sqlite_file_spec(const std::string& path);

// Value quoting of the two clients: libpq URI components (percent-encoding) and SOCI's MySQL options.
std::string percent_encode(std::string_view text);
std::string mysql_option_quote(std::string_view text);

// Creates "database/<name>" with its directory when missing (SQLite only).
Status ensure_sqlite_file(const std::string& path);

// Opens one session and prepares it (UTC, WAL and busy time-out on SQLite).
Result<std::unique_ptr<soci::session>> open_session(const ConnectSpec& spec);

// Opens the database with the given pool limits and checks one connection now, so that an unknown driver,
// a wrong password or an unreachable server is reported at start-up.
Result<std::shared_ptr<Database>> open_database(const config::DataSourceConfig& source, PoolLimits limits = {});
Result<std::shared_ptr<Database>> open_database(const ConnectSpec& spec, PoolLimits limits = {});

}  // namespace jox::db
