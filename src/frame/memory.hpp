#pragma once
// Keeps the process's memory steady under load: the allocator keeps fewer per-thread arenas than its
// default (eight per core), and memory a burst freed is handed back to the system instead of staying
// with the process for good.
#include <chrono>
#include <cstddef>

namespace jox::frame {

// At most `arenas` allocator arenas; call before threads start.
void limit_allocator_arenas(int arenas);

struct TrimOptions {
    std::chrono::milliseconds period{5000};
    std::size_t threshold = 1 << 20;  // free bytes held by the allocator that are worth a trim
};

// A background thread that, every period, returns the allocator's free memory to the system when it
// holds more than the threshold. Runs for the life of the process; a second call does nothing.
void start_memory_trimmer(TrimOptions options = {});

// Free bytes the allocator holds right now (its arenas' free chunks), and one trim now.
std::size_t allocator_free_bytes();
void trim_allocator();

}  // namespace jox::frame
