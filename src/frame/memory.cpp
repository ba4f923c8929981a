/*
 * Wraps glibc's malloc controls and runs one detached thread that sleeps first, then trims
 * whenever the free byte count exceeds the threshold.
 */
#include "frame/memory.hpp"

#include <malloc.h>

#include <atomic>
#include <thread>

namespace jox::frame {

void limit_allocator_arenas(int arenas) { ::mallopt(M_ARENA_MAX, arenas < 1 ? 1 : arenas); }

std::size_t allocator_free_bytes() {
    struct mallinfo2 info = ::mallinfo2();
    return info.fordblks;
}

void trim_allocator() { ::malloc_trim(0); }

void start_memory_trimmer(TrimOptions options) {
    static std::atomic<bool> started{false};
    // The atomic exchange lets one caller through even when two race; later options are ignored.
    if (started.exchange(true)) return;
    std::thread([options] {
        for (;;) {
            std::this_thread::sleep_for(options.period);
            if (allocator_free_bytes() > options.threshold) trim_allocator();
        }
    }).detach();
}

}  // namespace jox::frame
