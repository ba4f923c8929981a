/*
 * Supplies the blocking sleep that fits the Pause parameter of with_retries.
 */
#include "frame/retry.hpp"

#include <thread>

namespace jox::frame {

void real_pause(std::chrono::milliseconds how_long) { std::this_thread::sleep_for(how_long); }

}  // namespace jox::frame
