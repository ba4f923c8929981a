#pragma once
// The chain-account object's fault convention: a fault inside a method (or a call on the empty object)
// is logged as "service matchstring recover(<Method>) error : <fault>" and the method answers its
// empty result with no error.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class FaultLog { structured, startup_file };

// Where a method's fault line goes, and the progress line some methods also print on standard output
// (`console`: printed before the fault text; an empty prefix prints the bare fault).
struct FaultReport {
    std::string_view method;
    FaultLog where = FaultLog::structured;
    std::optional<std::string_view> console;
};

void log_fault(std::string_view method, FaultLog where, std::string_view fault);
void report_fault(const FaultReport& report, std::string_view fault);

// Runs `body` when a pool account is loaded; a fault (or no account) becomes the logged line and T{}.
template <class T, class Body>
Result<T> guarded(const FaultReport& report, bool loaded, Body&& body) noexcept {
    if (!loaded) {
        report_fault(report, "no pool account loaded");
        return T{};
    }
    try {
        return body();
    } catch (const std::exception& e) {
        report_fault(report, e.what());
    } catch (...) {
        report_fault(report, "unknown fault");
    }
    return T{};
}

template <class T, class Body>
Result<T> guarded(std::string_view method, FaultLog where, bool loaded, Body&& body) noexcept {
    return guarded<T>(FaultReport{method, where, std::nullopt}, loaded, std::forward<Body>(body));
}

}  // namespace jox::chain
