/*
 * Lends database sessions and takes them back when their lease is destroyed. Acquiring reuses an
 * idle session, opens a new one while the limit allows, or waits; a returned session goes back to
 * the idle list or is closed. The open count covers idle and lent sessions alike, so it drops only
 * when one is discarded or fails to open. The mutex guards the limits, the idle list and that
 * count.
 */
#include "db/pool.hpp"

#include <soci/soci.h>

#include "db/statement_cache.hpp"
#include "frame/thread_role.hpp"

namespace jox::db {

Lease::Lease(std::shared_ptr<SessionPool> pool, std::unique_ptr<soci::session> session,
             std::unique_ptr<StatementCache> statements, Clock::time_point born)
    : pool_(std::move(pool)), session_(std::move(session)), statements_(std::move(statements)), born_(born) {}

// Moving empties the source's pool and session pointers, so its destructor returns nothing and the
// session goes back once.
Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      session_(std::move(other.session_)),
      statements_(std::move(other.statements_)),
      born_(other.born_),
      failed_(other.failed_) {}

Lease::~Lease() {
    if (pool_ && session_) {
        pool_->give_back(SessionPool::Idle{std::move(session_), std::move(statements_), born_}, failed_);
    } else {
        statements_.reset();  // before the session
    }
}

std::shared_ptr<SessionPool> SessionPool::create(Opener opener, PoolLimits limits) {
    // The constructor is private, out of reach of std::make_shared; shared ownership is needed
    // because acquire calls shared_from_this.
    return std::shared_ptr<SessionPool>(new SessionPool(std::move(opener), limits));
}

SessionPool::SessionPool(Opener opener, PoolLimits limits) : opener_(std::move(opener)), limits_(limits) {}

SessionPool::~SessionPool() = default;

bool SessionPool::expired(Clock::time_point born) const {
    // Age runs from the opening of the session, not its last use, because the birth time travels
    // with it through every lease.
    return limits_.max_lifetime.count() > 0 && Clock::now() - born >= limits_.max_lifetime;
}

Result<Lease> SessionPool::acquire() {
    frame::expect_off_network_thread("database session");  // a query may wait on the server or a lock
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!idle_.empty()) {
            Idle idle = std::move(idle_.back());
            idle_.pop_back();
            if (expired(idle.born)) {
                --open_;
                continue;  // closed by leaving scope
            }
            return Lease(shared_from_this(), std::move(idle.session), std::move(idle.statements), idle.born);
        }
        if (limits_.max_open <= 0 || open_ < limits_.max_open) break;
        // After waking, the loop checks everything again, since another thread may have taken the
        // session or slot first.
        freed_.wait(lock);
    }
    // The slot is claimed before unlocking, so threads arriving while the opener runs count this
    // session against the limit.
    ++open_;
    lock.unlock();
    auto opened = opener_();
    if (!opened) {
        std::lock_guard relock(mutex_);
        // Without this the failed attempt would occupy a slot for good.
        --open_;
        freed_.notify_one();
        return opened.error();
    }
    return Lease(shared_from_this(), std::move(*opened), std::make_unique<StatementCache>(), Clock::now());
}

void SessionPool::give_back(Idle returned, bool failed) {
    // Outside the lock: the check is a round trip on the client-server engines.
    const bool connected = !failed || returned.session->is_connected();
    Idle to_close;
    {
        std::lock_guard lock(mutex_);
        // With max_idle 2 and two sessions already idle, a third is closed.
        const bool keep = connected && !expired(returned.born) && static_cast<int>(idle_.size()) < limits_.max_idle;
        if (keep) {
            idle_.push_back(std::move(returned));
        } else {
            to_close = std::move(returned);
            --open_;
        }
    }
    freed_.notify_one();
    // `to_close` ends here, outside the lock.
}

void SessionPool::set_limits(PoolLimits limits) {
    // Declared outside the locked block, so the surplus sessions close after the mutex is
    // released.
    std::vector<Idle> surplus;
    {
        std::lock_guard lock(mutex_);
        limits_ = limits;
        while (static_cast<int>(idle_.size()) > std::max(limits_.max_idle, 0)) {
            surplus.push_back(std::move(idle_.back()));
            idle_.pop_back();
            --open_;
        }
    }
    // A raised limit can admit several waiters at once.
    freed_.notify_all();
}

PoolLimits SessionPool::limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

int SessionPool::open_count() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int SessionPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(idle_.size());
}

}  // namespace jox::db
