#pragma once
// Stand-in chain node on loopback: the `chain` calls the pool uses (get_info, abi_json_to_bin,
// get_required_keys, push_transaction, get_table_rows, get_account). It holds the token contract's
// tables, checks every pushed transaction's signatures by recovering the signer, and records what it
// received.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain/crypto/keys.hpp"
#include "doubles/http_double/http_double.hpp"
#include "frame/json.hpp"

namespace jox::test {

// One action the node accepted, with the arguments it had converted for it.
struct ReceivedAction {
    std::string name;
    std::string actor;
    std::string permission;
    SortedJson args;
    std::string transaction_id;
};

enum class TraceShape {
    bill_info,          // bill: one inline trace carrying bill_info with a numeric bill_id
    bill_id_as_text,    // the same, bill_id written as a decimal text
    no_inline_traces,   // the action trace has no inline trace
    no_action_traces,   // processed without action traces
    notification_first  // an inline transfer notice before the bill_info trace
};

// How the node treats the next pushes: what a flaky link or a slow node does to them.
enum class PushFault {
    lose_answer,        // accepts the transaction, then closes the connection without answering
    drop_unread,        // closes the connection without answering and without accepting the transaction
    answer_late,        // accepts the transaction and answers only after the client has given up
    proxy_error,        // answers 500 without the node's error body and does not accept it
    accept_then_proxy,  // accepts the transaction, then answers 502 without the node's error body
    refuse,             // refuses with a contract assertion
    accept,             // answers as always (queued before a fault that a later push meets)
    // A gateway in front of the node that answers for itself, without the node's error body, and does
    // not pass the transaction on:
    too_many_requests,  // 429
    unavailable,        // 503
    // The node accepts the transaction, and what comes back is not a usable answer of it:
    accept_then_garble,     // a 200 whose body is not JSON
    accept_without_trace,   // a 200 without `processed`
    accept_naming_another,  // a 200 naming another transaction id
};

class ChainNodeDouble {
public:
    ChainNodeDouble();
    ~ChainNodeDouble();

    std::string url() const { return server_.base_url(); }
    std::string chain_id() const { return chain_id_; }
    uint32_t head_block_num() const { return head_block_num_; }

    // The accounts whose active authority the node knows, and their keys.
    void set_authority(const std::string& account, const chain::PublicKey& key);
    // Rows of a table in one scope: primary key (uint64) -> row. Replaces the table.
    void set_table(const std::string& scope, const std::string& table, std::map<uint64_t, SortedJson> rows);
    // Answer of get_account for one account (unknown accounts: status 500).
    void set_account(const std::string& name, SortedJson answer);
    void set_trace_shape(TraceShape shape);
    void set_next_bill_id(int64_t id);
    // Answer required keys in "PUB_K1_" form instead of the legacy form.
    void answer_k1_keys(bool on);
    // Overrides the answer of one endpoint ("get_info", "push_transaction", ...).
    void override_endpoint(const std::string& endpoint, HttpReply reply);
    // The next `count` calls of one endpoint get `reply` instead (then the endpoint answers as before).
    void override_next(const std::string& endpoint, int count, HttpReply reply);

    // The next `count` push_transaction calls meet `fault` (then the node answers as before). A transaction
    // it accepted once is refused as a duplicate (code 3040008) when it comes again.
    void fault_next_pushes(PushFault fault, int count = 1);
    // The push_transaction calls received, accepted or not.
    int pushes_received() const;

    std::vector<ReceivedAction> pushed() const;
    // Endpoint names in the order they were called, and the body of each.
    std::vector<std::string> calls() const;
    std::vector<SortedJson> bodies(const std::string& endpoint) const;

private:
    HttpReply handle(const HttpExchange& exchange);
    HttpReply get_info() const;
    HttpReply abi_json_to_bin(const SortedJson& body);
    HttpReply get_required_keys(const SortedJson& body) const;
    HttpReply push_transaction(const SortedJson& body);
    HttpReply accept_transaction(const SortedJson& body);
    std::optional<PushFault> take_push_fault();
    HttpReply get_table_rows(const SortedJson& body) const;
    HttpReply get_account(const SortedJson& body) const;
    SortedJson trace_for(const ReceivedAction& action);
    std::string head_block_id() const;

    mutable std::mutex mutex_;
    std::string chain_id_;
    uint32_t head_block_num_ = 0x0102abcd;
    std::map<std::string, chain::PublicKey> authorities_;
    std::map<std::pair<std::string, std::string>, std::map<uint64_t, SortedJson>> tables_;
    std::map<std::string, SortedJson> accounts_;
    std::map<std::string, std::pair<std::string, SortedJson>> converted_;  // hex -> (action, args)
    std::map<std::string, HttpReply> overrides_;
    std::map<std::string, std::pair<int, HttpReply>> next_overrides_;  // endpoint -> (calls left, reply)
    TraceShape trace_shape_ = TraceShape::bill_info;
    int64_t next_bill_id_ = 1001;
    bool k1_keys_ = false;
    std::vector<ReceivedAction> pushed_;
    std::set<std::string> accepted_ids_;
    std::vector<PushFault> push_faults_;  // in order, first next
    std::vector<std::pair<std::string, SortedJson>> calls_;
    HttpDouble server_;  // last: stops before the state above goes away
};

// A node error answer in the shape chain nodes use.
std::string node_error_body(int code, const std::string& name, const std::string& what, const std::string& detail);

}  // namespace jox::test
