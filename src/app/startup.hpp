#pragma once

namespace jox::app {

// Runs the service: start-up in its fixed order, then serves until the listener ends. Answers the exit status.
int run();

}  // namespace jox::app
