#pragma once
// One service process per database: a lock taken at start-up, before any background task, and held until
// the process ends. The kernel or the database server lets it go with the process, however it ends.
// - SQLite: flock() on the database file through a descriptor of its own, open for the process's life.
//   SQLite's own locks are record locks, which neither conflict with it nor let it go when SQLite closes
//   its descriptors of the file (a local file system; a network one may emulate flock() with record locks).
// - PostgreSQL: a session-level advisory lock (advisory locks belong to one database) on a session of its own.
// - MariaDB: GET_LOCK on a session of its own; its names are server-wide, so the name holds the database's.
#include <memory>

#include "db/connect.hpp"
#include "frame/result.hpp"

namespace jox::db {

class InstanceLock {
public:
    InstanceLock(int fd, std::unique_ptr<soci::session> session);
    // Lets the lock go (tests). The service never does: it keeps its lock until it ends.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    int fd_ = -1;                             // SQLite
    std::unique_ptr<soci::session> session_;  // PostgreSQL, MariaDB
};

// Takes the lock of the database that `spec` names without waiting (a SQLite file must exist). Held by
// another process (or another lock of this one): an error of kind unavailable that names the database.
Result<std::unique_ptr<InstanceLock>> lock_database(const ConnectSpec& spec);
// lock_database(), and the lock kept until the process ends.
Status hold_database_lock(const ConnectSpec& spec);

}  // namespace jox::db
