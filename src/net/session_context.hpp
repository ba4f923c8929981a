#pragma once
// What every connection of a listener shares: its options, the request handler and the worker pool.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "net/server.hpp"
#include "net/worker_pool.hpp"

namespace jox::net {

struct SessionContext {
    ServerOptions options;
    Handler handler;
    WorkerPool* workers;  // owned by the server, outlives every session
};

// The answer of a request the listener refuses itself (see RefusalAnswer).
Response refusal(const SessionContext& context, const Request& request, int status, std::string_view text);
// The refusal of a request for want of room (queue full, too many in work on its connection): 503.
Response busy_answer(const SessionContext& context, const Request& request);

// The body limit of a request whose headers are complete.
std::size_t body_limit_of(const SessionContext& context, const Request& request);

// Calls the handler on a worker; a handler that throws answers 500 instead of taking the process down.
Response call_handler(const SessionContext& context, Request& request);

// The answer of a request that is answered on the network thread that read it (see InlineAnswer; 500
// when it throws), or nothing when it goes to a worker.
std::optional<Response> answer_inline(const SessionContext& context, Request& request);

// Whether an answer's header field can go on the wire as it is: a name and value with no CR, LF or
// NUL (which would split the answer), and a non-empty name.
bool is_writable_field(std::string_view name, std::string_view value);

// Peer address of a connection, an IPv4 peer on a dual-stack socket written in IPv4 form.
struct Peer {
    std::string address;
    unsigned short port = 0;
};
Peer peer_of(const boost::asio::ip::tcp::socket& socket);

// Runs one step of a connection on its network thread: whatever it throws (memory, a hook of the layers above)
// is logged and ends that connection alone (`end`), never the network thread.
void log_step_fault(std::string_view protocol, std::string_view what);
template <class Step, class End>
void guard_step(std::string_view protocol, Step&& step, End&& end) {
    try {
        step();
    } catch (const std::exception& fault) {
        log_step_fault(protocol, fault.what());
        end();
    } catch (...) {
        log_step_fault(protocol, "unknown fault");
        end();
    }
}

// A plain-text answer of the listener itself or the router (400, 413, 431, ...): the text and a line end.
Response plain_answer(int status, std::string text);

}  // namespace jox::net
