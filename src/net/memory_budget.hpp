#pragma once
// Memory that requests may hold while they are read and worked on: one budget of the process for request
// headers and one for request bodies, handed to its listener. Each connection holds an account with a
// budget. A connection's first few KiB are its own (a small request always gets in), what it holds beyond
// them is taken from the budget, and no connection takes more than its share. A request that finds no
// room is refused instead of read further.
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace jox::net {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Takes `bytes` when they fit in what is left; false (nothing taken) when they do not.
    bool try_take(std::size_t bytes);
    void give_back(std::size_t bytes);

    std::size_t in_use() const { return in_use_.load(std::memory_order_relaxed); }
    std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> in_use_{0};
};

using HeaderBudget = MemoryBudget;
using BodyBudget = MemoryBudget;

// Bytes a connection holds without taking from a budget: of headers, and of bodies.
inline constexpr std::size_t kOwnHeaderBytes = 8 * 1024;
inline constexpr std::size_t kOwnBodyBytes = 16 * 1024;
// The share of a connection whose bound lies elsewhere (one body at a time, or flow-control windows).
inline constexpr std::size_t kNoShare = std::numeric_limits<std::size_t>::max();

// One connection's memory against one budget. Safe to use from several threads: an HTTP/2 request's
// headers are given back when the request is gone, which may happen on a worker.
class MemoryAccount {
public:
    MemoryAccount(std::shared_ptr<MemoryBudget> budget, std::size_t share, std::size_t own)
        : budget_(std::move(budget)), share_(share), own_(own) {}
    ~MemoryAccount();
    MemoryAccount(const MemoryAccount&) = delete;
    MemoryAccount& operator=(const MemoryAccount&) = delete;

    // Adds `bytes` to what the connection holds; false (nothing added) past its share or the budget.
    bool take(std::size_t bytes);
    void give_back(std::size_t bytes);
    // Sets what the connection holds to `total`; false (unchanged) when more does not fit.
    bool hold(std::size_t total);
    std::size_t held() const;

private:
    std::size_t beyond_own(std::size_t total) const { return total > own_ ? total - own_ : 0; }

    std::shared_ptr<MemoryBudget> budget_;
    const std::size_t share_;
    const std::size_t own_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;
};

// Room in a request body for `incoming` more bytes. A body grows as a string does, to twice its room
// (never past `ceiling` unless the bytes need it), and what it grows by is taken from `account` first.
// Answers the bytes taken (0 when it had room), or nothing, the body unchanged, when the account has no
// room for them.
std::optional<std::size_t> grow_body(std::string& body, std::size_t incoming, std::size_t ceiling,
                                     MemoryAccount& account);

}  // namespace jox::net
