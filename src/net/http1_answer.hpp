#pragma once
// The bytes of a common HTTP/1.1 answer written straight into a buffer: the status line, the answer's
// fields in order, Content-Length and the body, exactly as the HTTP/1.1 session's message serializer
// writes the same answer, without building that message (one allocation per field) first.
#include <string>

#include "net/http_message.hpp"

namespace jox::net {

// Appends the answer to a keep-alive HTTP/1.1 request to `out`: `is_head` leaves the body out (its
// length stays). False, with `out` untouched, when the answer needs the serializer's own handling: a
// status outside 100..999, a field the session drops or reads (Connection, Content-Length,
// Transfer-Encoding, one it cannot write), a name given twice, a value with blanks at either end or a
// field too long for the serializer.
bool append_keep_alive_answer(std::string& out, const Response& answer, bool is_head);

}  // namespace jox::net
