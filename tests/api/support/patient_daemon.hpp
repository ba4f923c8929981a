#pragma once
// Deadlines for the daemon clients of route tests whose subject is not the daemon's 100 ms engine
// deadline: long enough for a loaded machine to open a loopback connection in time.
#include <chrono>

#include "storage/daemon_client.hpp"

namespace jox::test {

inline storage::DaemonDeadlines patient_daemon_deadlines() {
    return {storage::kMerkleDeadline, storage::kIdDeadline, std::chrono::seconds(5)};
}

}  // namespace jox::test
