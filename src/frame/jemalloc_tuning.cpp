// jemalloc's settings for the service, read by jemalloc at its start from this symbol (linked only into
// executables that use jemalloc; see cmake/Allocator.cmake):
// - narenas:2         two arenas, as many as the service's usual two cores; threads spread over them
//                     instead of queueing on one lock;
// - background_thread a jemalloc thread returns freed pages to the system, so no request pays for it;
// - dirty_decay_ms:1000, muzzy_decay_ms:0
//                     pages freed by a burst go back to the system within about a second;
// - tcache_max:4096, tcache_nslots_small_max:32, tcache_nslots_large:4
//                     small per-thread caches: a thread that goes idle after a burst keeps what its
//                     cache holds, out of reach of the decay above; with the default sizes the
//                     service's threads kept about 7 MiB after the load, with these about 3 MiB.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf =
    "narenas:2,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,"
    "tcache_max:4096,tcache_nslots_small_max:32,tcache_nslots_large:4";
}
