#pragma once
// The chain node's refusals, classified once where the error is built: every failed node call carries a
// NodeFault in its Error's `detail`, and callers decide by it, never by the error's text.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

enum class NodeFault : int {
    none = 0,
    unreachable,     // nothing reached the node (no connection): trying again is safe
    no_answer,       // the request may have reached the node, but no answer of the node came back
    answer_lost,     // a push went out and its fate stayed unknown after sending it again
    duplicate,       // the node already knows the transaction: an earlier push of it went through
    assertion,       // the contract refused the action
    no_such_record,  // the contract refused because the record asked for does not exist
    authorization,   // the declared authority is not satisfied
    expired,         // the transaction's expiration has passed
    refused,         // any other refusal of the node
};

NodeFault node_fault(const Error& error);
// The node answered and refused: trying the same request again gives the same answer.
bool is_refusal(const Error& error);
// A failed push that sent no transaction and may pass on a later try: neither refused by the node nor
// lost after sending. A push that went out is never pushed again (a new try would sign a new one).
bool may_push_again(const Error& error);

Error node_fault_error(std::string message, NodeFault fault);

// The error for a node answer with status 400 or above: the text carries the node's message, the error's
// own text and every detail message; the fault comes from the node's error code (an answer that carries
// no node error, whatever its status, is no answer of the node).
Error node_answer_error(std::string_view endpoint, long status, std::string_view body);
std::string node_error_text(std::string_view endpoint, long status, std::string_view body);

}  // namespace jox::chain
