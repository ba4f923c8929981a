#pragma once
// Duplicate-call suppression: concurrent callers with the same key share one run of the function and
// its result. The key is forgotten as soon as the run ends, so nothing is cached.
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "frame/result.hpp"

namespace jox::outbound {

template <class T>
class SingleFlight {
public:
    using Fn = std::function<Result<T>()>;

    // Runs `fn` unless a run for `key` is in flight, in which case it waits for that run's result.
    // A run that throws gives every caller of that run an error; the key can be run again afterwards.
    Result<T> run(const std::string& key, const Fn& fn) {
        std::unique_lock lock(mutex_);
        if (auto it = calls_.find(key); it != calls_.end()) {
            ++it->second.joined;
            auto shared = it->second.result;
            lock.unlock();
            return shared.get();
        }
        std::promise<Result<T>> promise;
        calls_.emplace(key, Call{promise.get_future().share(), 0});
        lock.unlock();

        Result<T> result = invoke(fn);
        {
            // Forget the key before waking the waiters, so a caller that sees the result and calls
            // again starts a fresh run.
            std::lock_guard guard(mutex_);
            calls_.erase(key);
        }
        promise.set_value(result);
        return result;
    }

    // Number of runs in flight (tests and diagnostics).
    std::size_t in_flight() const {
        std::lock_guard guard(mutex_);
        return calls_.size();
    }
    // Callers waiting for the run of `key` in flight (tests and diagnostics).
    std::size_t joined(const std::string& key) const {
        std::lock_guard guard(mutex_);
        auto it = calls_.find(key);
        return it == calls_.end() ? 0 : it->second.joined;
    }

private:
    static Result<T> invoke(const Fn& fn) {
        try {
            return fn();
        } catch (const std::exception& e) {
            return make_error(std::string("call failed: ") + e.what());
        } catch (...) {
            return make_error("call failed");
        }
    }

    struct Call {
        std::shared_future<Result<T>> result;
        std::size_t joined = 0;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Call> calls_;
};

}  // namespace jox::outbound
