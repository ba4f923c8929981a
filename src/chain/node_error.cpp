/*
 * Failed node answers become errors that carry both a readable text and a NodeFault in `detail`.
 * The body is parsed without throwing, its messages are joined into the text, and the fault is
 * chosen from the numeric error code, which also settles the error's kind. The predicates read
 * that fault back, so decisions do not depend on the wording.
 */
#include "chain/node_error.hpp"

#include "frame/json.hpp"

namespace jox::chain {
namespace {

// Error codes of the node (its exception families).
constexpr int64_t kDuplicateTransaction = 3040008;
constexpr int64_t kExpiredTransaction = 3040005;
// The ranges include their first code and exclude their end: 3050003 is an assertion, 3060000 is
// not.
constexpr int64_t kActionValidationFirst = 3050000;  // contract assertions and action validation
constexpr int64_t kActionValidationEnd = 3060000;
constexpr int64_t kAuthorizationFirst = 3090000;
constexpr int64_t kAuthorizationEnd = 3100000;
// The contract's word when the record asked for does not exist.
constexpr std::string_view kNoSuchRecord = "no such record";

// Skips empty and non-string values, so the text never ends in a bare colon.
void append_text(std::string& out, const SortedJson& value) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return;
    out += ": " + value.get<std::string>();
}

// Goes only as deep as the answer has the expected shape. A body that is not a JSON object leaves
// just the endpoint and the status.
std::string answer_text(std::string_view endpoint, long status, const SortedJson& answer) {
    std::string out = std::string(endpoint) + " answered status " + std::to_string(status);
    if (!answer.is_object()) return out;
    append_text(out, answer.value("message", SortedJson()));
    const auto error = answer.value("error", SortedJson::object());
    if (!error.is_object()) return out;
    append_text(out, error.value("what", SortedJson()));
    const auto details = error.value("details", SortedJson::array());
    if (!details.is_array()) return out;
    for (const auto& detail : details)
        if (detail.is_object()) append_text(out, detail.value("message", SortedJson()));
    return out;
}

bool mentions_no_such_record(const SortedJson& error) {
    const auto details = error.value("details", SortedJson::array());
    if (!details.is_array()) return false;
    for (const auto& detail : details)
        if (detail.is_object() && detail.value("message", std::string()).find(kNoSuchRecord) != std::string::npos)
            return true;
    return false;
}

// The order decides: a 3050003 error whose details mention the missing record must be caught
// before the assertion range, which would claim it too. Codes matching nothing here, such as
// 3040006, are plain refusals.
NodeFault fault_of_code(int64_t code, const SortedJson& error) {
    if (code == kDuplicateTransaction) return NodeFault::duplicate;
    if (code == kExpiredTransaction) return NodeFault::expired;
    if (code >= kAuthorizationFirst && code < kAuthorizationEnd) return NodeFault::authorization;
    if (mentions_no_such_record(error)) return NodeFault::no_such_record;
    if (code >= kActionValidationFirst && code < kActionValidationEnd) return NodeFault::assertion;
    return NodeFault::refused;
}

// The node's own error object carries a numeric code; a proxy's, a gateway's or a broken node's answer
// (429, 502, 503, an HTML page) does not, and says nothing of what the node did: no answer of the node.
NodeFault classify(const SortedJson& answer) {
    const SortedJson error = answer.is_object() ? answer.value("error", SortedJson()) : SortedJson();
    // The tests must stay in this order, as indexing a const object by an absent key is undefined.
    const bool node_error = error.is_object() && error.contains("code") && error["code"].is_number_integer();
    if (node_error) return fault_of_code(error["code"].get<int64_t>(), error);
    return NodeFault::no_answer;
}

// A fault without its own case falls to invalid_input, so a new one that is no refusal needs a
// case here.
ErrorKind kind_of(NodeFault fault) {
    switch (fault) {
        case NodeFault::unreachable:
        case NodeFault::no_answer:
        case NodeFault::answer_lost: return ErrorKind::unavailable;
        case NodeFault::none: return ErrorKind::internal;
        default: return ErrorKind::invalid_input;
    }
}

}  // namespace

NodeFault node_fault(const Error& error) { return static_cast<NodeFault>(error.detail); }

// Relies on the order of the enum: `duplicate` and everything after it are refusals.
bool is_refusal(const Error& error) { return node_fault(error) >= NodeFault::duplicate; }

// True also for no_answer: send_until_settled never returns that fault as an error, so it comes
// from a call made before the push.
bool may_push_again(const Error& error) { return !is_refusal(error) && node_fault(error) != NodeFault::answer_lost; }

Error node_fault_error(std::string message, NodeFault fault) {
    Error error = make_error(std::move(message), kind_of(fault));
    error.detail = static_cast<int>(fault);
    return error;
}

Error node_answer_error(std::string_view endpoint, long status, std::string_view body) {
    auto answer = SortedJson::parse(body, nullptr, false);
    return node_fault_error(answer_text(endpoint, status, answer), classify(answer));
}

std::string node_error_text(std::string_view endpoint, long status, std::string_view body) {
    return answer_text(endpoint, status, SortedJson::parse(body, nullptr, false));
}

}  // namespace jox::chain
