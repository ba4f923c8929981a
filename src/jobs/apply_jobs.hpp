#pragma once
// The background jobs of the process, started once at start-up.

namespace jox::jobs {

// Starts the workers on the work queues: the three challenge workers on the challenge queue.
void apply_jobs();

}  // namespace jox::jobs
