#pragma once
// What every connection of a listener shares: its options, the request handler and the worker pool.
#include <boost/asio/thread_pool.hpp>

#include "net/server.hpp"

namespace jox::net {

struct SessionContext {
    ServerOptions options;
    Handler handler;
    boost::asio::thread_pool::executor_type workers;
};

// Calls the handler; a handler that throws answers 500 instead of taking the process down.
Response call_handler(const SessionContext& context, Request& request);

// A plain-text answer of the listener itself (400, 413, 431, ...).
Response plain_answer(int status, std::string text);

}  // namespace jox::net
