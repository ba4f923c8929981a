#pragma once
// Entry points of the per-connection protocol sessions. Each takes over the socket (whose executor is
// the event loop of the connection's one network thread) and the bytes already read from it.
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "net/session_context.hpp"

namespace jox::net {

using Socket = boost::asio::ip::tcp::socket;
using ContextPtr = std::shared_ptr<const SessionContext>;

// Reads the first bytes and hands the connection to HTTP/2 (client preface) or HTTP/1.1.
void start_connection(Socket socket, ContextPtr context);
void start_http1(Socket socket, ContextPtr context, std::string initial_bytes);
void start_http2(Socket socket, ContextPtr context, std::string initial_bytes);
// After "101 Switching Protocols": `request` is answered on stream 1.
void start_http2_upgraded(Socket socket, ContextPtr context, std::string initial_bytes, std::string settings_payload,
                          Request request);

}  // namespace jox::net
