#pragma once
// A pool of driver sessions with the limits of database/sql-style pools: at most `max_open` sessions at
// once (0: no limit), at most `max_idle` kept between uses, each closed after `max_lifetime` (0: never).
// Sessions are opened on demand; a caller waits when the open limit is reached.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/result.hpp"

namespace soci {
class session;
}

namespace jox::db {

class StatementCache;

struct PoolLimits {
    int max_idle = 2;
    int max_open = 0;
    std::chrono::seconds max_lifetime{0};
};

class SessionPool;

// One borrowed session, given back to its pool when the lease ends.
class Lease {
public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    soci::session& session() { return *session_; }
    // The prepared queries kept with this session; they go when the session is closed.
    StatementCache& statements() { return *statements_; }
    // A statement on this session failed: the pool checks the connection before keeping it. Healthy
    // sessions skip that check, which costs a round trip to the server on PostgreSQL and MySQL.
    void note_failure() { failed_ = true; }

private:
    friend class SessionPool;
    using Clock = std::chrono::steady_clock;
    Lease(std::shared_ptr<SessionPool> pool, std::unique_ptr<soci::session> session,
          std::unique_ptr<StatementCache> statements, Clock::time_point born);

    std::shared_ptr<SessionPool> pool_;
    // Declared after the session, so the statements are finalised first.
    std::unique_ptr<soci::session> session_;
    std::unique_ptr<StatementCache> statements_;
    Clock::time_point born_;
    bool failed_ = false;
};

class SessionPool : public std::enable_shared_from_this<SessionPool> {
public:
    using Opener = std::function<Result<std::unique_ptr<soci::session>>()>;

    static std::shared_ptr<SessionPool> create(Opener opener, PoolLimits limits);
    ~SessionPool();

    Result<Lease> acquire();
    void set_limits(PoolLimits limits);
    PoolLimits limits() const;
    int open_count() const;
    int idle_count() const;

private:
    friend class Lease;
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::unique_ptr<soci::session> session;
        std::unique_ptr<StatementCache> statements;  // destroyed before the session
        Clock::time_point born;
    };
    SessionPool(Opener opener, PoolLimits limits);
    void give_back(Idle returned, bool failed);
    bool expired(Clock::time_point born) const;

    Opener opener_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    PoolLimits limits_;
    std::vector<Idle> idle_;
    int open_ = 0;
};

}  // namespace jox::db
