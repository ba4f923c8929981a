#pragma once
// The background jobs of the process, started once at start-up.
#include "service/services.hpp"

namespace jox::jobs {

// Starts the queue workers (order sync, payouts, challenges), the per-minute order job and the
// miner-status and incentive loops over the service's dependencies, and returns at once. They live as
// long as the process; later calls do nothing.
void apply_jobs(const service::Services& services);

}  // namespace jox::jobs
