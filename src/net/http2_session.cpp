#include "net/sessions.hpp"
namespace jox::net {
void start_http2(Socket socket, ContextPtr, std::string) { socket.close(); }
void start_http2_upgraded(Socket socket, ContextPtr, std::string, std::string, Request) { socket.close(); }
}
