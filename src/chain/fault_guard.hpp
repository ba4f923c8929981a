#pragma once
// The chain-account object's fault convention: a fault inside a method (or a call on the empty object)
// is logged as "service matchstring recover(<Method>) error : <fault>" and the method answers its
// empty result with no error.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class FaultLog { Structured, StartupFile };

void log_fault(std::string_view method, FaultLog where, std::string_view fault);

// Runs `body` when a pool account is loaded; a fault (or no account) becomes the logged line and T{}.
template <class T, class Body>
Result<T> guarded(std::string_view method, FaultLog where, bool loaded, Body&& body) noexcept {
    if (!loaded) {
        log_fault(method, where, "no pool account loaded");
        return T{};
    }
    try {
        return body();
    } catch (const std::exception& e) {
        log_fault(method, where, e.what());
    } catch (...) {
        log_fault(method, where, "unknown fault");
    }
    return T{};
}

}  // namespace jox::chain
