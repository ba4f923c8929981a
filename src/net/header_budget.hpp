#pragma once
// Memory that request headers may hold. The process has one budget, handed to its listener; each
// connection holds an account with it. A connection's first few KiB of headers are its own (a small
// request always gets in), what it holds beyond them is taken from the budget, and no connection takes
// more than its share. A request whose headers find no room is refused instead of read further.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace jox::net {

class HeaderBudget {
public:
    explicit HeaderBudget(std::size_t limit) : limit_(limit) {}
    HeaderBudget(const HeaderBudget&) = delete;
    HeaderBudget& operator=(const HeaderBudget&) = delete;

    // Takes `bytes` when they fit in what is left; false (nothing taken) when they do not.
    bool try_take(std::size_t bytes);
    void give_back(std::size_t bytes);

    std::size_t in_use() const { return in_use_.load(std::memory_order_relaxed); }
    std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> in_use_{0};
};

// Header bytes a connection holds without taking from the budget.
inline constexpr std::size_t kOwnHeaderBytes = 8 * 1024;

// One connection's header memory. Safe to use from several threads: an HTTP/2 request's headers are
// given back when the request is gone, which may happen on a worker.
class HeaderAccount {
public:
    HeaderAccount(std::shared_ptr<HeaderBudget> budget, std::size_t share)
        : budget_(std::move(budget)), share_(share) {}
    ~HeaderAccount();
    HeaderAccount(const HeaderAccount&) = delete;
    HeaderAccount& operator=(const HeaderAccount&) = delete;

    // Adds `bytes` to what the connection holds; false (nothing added) past its share or the budget.
    bool take(std::size_t bytes);
    void give_back(std::size_t bytes);
    // Sets what the connection holds to `total`; false (unchanged) when more does not fit.
    bool hold(std::size_t total);
    std::size_t held() const;

private:
    std::size_t beyond_own(std::size_t total) const { return total > kOwnHeaderBytes ? total - kOwnHeaderBytes : 0; }

    std::shared_ptr<HeaderBudget> budget_;
    const std::size_t share_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;
};

}  // namespace jox::net
