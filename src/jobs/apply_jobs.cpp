#include "jobs/apply_jobs.hpp"

#include "jobs/challenge_workers.hpp"

namespace jox::jobs {

void ApplyJobs() { start_challenge_workers(); }

}  // namespace jox::jobs
