#include "jobs/apply_jobs.hpp"

#include "jobs/challenge_workers.hpp"

namespace jox::jobs {

void apply_jobs() { start_challenge_workers(); }

}  // namespace jox::jobs
