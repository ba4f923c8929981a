#include "frame/queues.hpp"

namespace jox::frame {

WorkQueues& queues() {
    // Leaked on purpose: worker threads may still wait on a queue while the process ends.
    static WorkQueues* instance = new WorkQueues();
    return *instance;
}

}  // namespace jox::frame
