#include "db/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <soci/soci.h>

#include "db/statement.hpp"

namespace jox::db {
namespace {

// The advisory lock key of the service in each PostgreSQL database: the bytes "jox_mana".
constexpr int64_t kPostgresLockKey = 0x6a6f785f6d616e61;
// The longest idle time MariaDB allows a session (a year): the lock's session is idle by design, and the
// default of eight hours would end it and its lock.
constexpr int64_t kLockSessionIdleSeconds = 31536000;

Error held_elsewhere(const ConnectSpec& spec) {
    return make_error(describe_database(spec) + " is in use by another jox_manage process", ErrorKind::unavailable);
}

Result<std::unique_ptr<InstanceLock>> lock_sqlite_file(const ConnectSpec& spec) {
    int fd = ::open(spec.sqlite_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error("cannot open " + describe_database(spec) + " to lock it: " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK) return held_elsewhere(spec);
        return make_error("cannot lock " + describe_database(spec) + ": " + std::strerror(reason));
    }
    return std::make_unique<InstanceLock>(fd, nullptr);
}

// The statement that takes the lock at once and answers 1 when it did.
Result<Rows> try_server_lock(soci::session& session, const ConnectSpec& spec) {
    if (spec.engine == Engine::postgres)
        return run_query(session, "SELECT CASE WHEN pg_try_advisory_lock(?) THEN 1 ELSE 0 END", {kPostgresLockKey});
    if (auto idle = run_exec(session, "SET SESSION wait_timeout = " + std::to_string(kLockSessionIdleSeconds), {});
        !idle)
        return idle.error();
    return run_query(session, "SELECT GET_LOCK(?, 0)", {"jox_manage." + spec.database});
}

Result<std::unique_ptr<InstanceLock>> lock_on_server(const ConnectSpec& spec) {
    auto session = open_session(spec);
    if (!session) return make_error(describe_database(spec) + ": " + session.message());
    auto answer = try_server_lock(**session, spec);
    if (!answer) return make_error("cannot lock " + describe_database(spec) + ": " + answer.message());
    int64_t taken = 0;
    if (answer->empty() || answer->front().empty() || !value_as_int(answer->front().front(), taken))
        return make_error("cannot lock " + describe_database(spec) + ": the server gave no answer");
    if (taken != 1) return held_elsewhere(spec);
    return std::make_unique<InstanceLock>(-1, std::move(*session));
}

}  // namespace

InstanceLock::InstanceLock(int fd, std::unique_ptr<soci::session> session) : fd_(fd), session_(std::move(session)) {}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<InstanceLock>> lock_database(const ConnectSpec& spec) {
    if (spec.engine == Engine::sqlite) return lock_sqlite_file(spec);
    return lock_on_server(spec);
}

Status hold_database_lock(const ConnectSpec& spec) {
    auto lock = lock_database(spec);
    if (!lock) return lock.error();
    // Never destroyed: the lock goes only with the process.
    static auto* held = new std::vector<std::unique_ptr<InstanceLock>>();
    held->push_back(std::move(*lock));
    return {};
}

}  // namespace jox::db
