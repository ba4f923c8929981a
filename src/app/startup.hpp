#pragma once

#include <string_view>
#include <vector>

namespace jox::app {

// The service takes no arguments: given any, it prints its usage and touches nothing. Answers the exit
// status: 0 for a lone "--help" (the usage on standard output), 2 otherwise (on standard error).
int answer_arguments(const std::vector<std::string_view>& arguments);

// Runs the service: start-up in its fixed order, then serves until the listener ends. Answers the exit status.
int run();

}  // namespace jox::app
