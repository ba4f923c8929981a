#include "jobs/apply_jobs.hpp"

#include "jobs/background_jobs.hpp"
#include "jobs/challenge_workers.hpp"

namespace jox::jobs {

void apply_jobs(const service::Services& services) {
    start_challenge_workers();
    // Built once and never destroyed: the jobs run until the process ends.
    static auto* jobs = [&services] {
        auto* started = new BackgroundJobs(services, process_jobs_options(services));
        started->start();
        return started;
    }();
    (void)jobs;
}

}  // namespace jox::jobs
