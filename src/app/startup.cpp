#include "app/startup.hpp"

#include <cstdio>

namespace jox::app {

int run() {
    std::puts("jox manage Service Start....");
    return 0;
}

}  // namespace jox::app
