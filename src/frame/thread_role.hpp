#pragma once
// Which threads may wait. A network thread of the listener serves every connection it holds between
// two reads: a call that waits there (the database, a peer, the disk) holds all of them up. Network
// threads mark themselves for as long as they serve; the places where waiting work begins (the
// database's session pool, the routes and handlers that run on workers) check the mark.
#include <cstdint>
#include <string_view>

namespace jox::frame {

// Marks the calling thread as a network thread until the end of the scope.
class NetworkThreadScope {
public:
    NetworkThreadScope();
    ~NetworkThreadScope();
    NetworkThreadScope(const NetworkThreadScope&) = delete;
    NetworkThreadScope& operator=(const NetworkThreadScope&) = delete;

private:
    bool was_marked_;
};

bool on_network_thread();

// Where work that may wait begins: on a network thread this is a fault of the code that led there. It
// is logged as an error and counted (the tests read the count); a debug build stops at once.
void expect_off_network_thread(std::string_view what);

// Faults seen by expect_off_network_thread since the process started.
std::uint64_t waits_on_network_threads();

}  // namespace jox::frame
