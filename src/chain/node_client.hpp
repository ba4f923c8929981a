#pragma once
// The chain API client: the node's `chain` calls and the signed push of one action. Its signer is a key
// bag holding the pool's private key; keys never leave this object.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/chain_time.hpp"
#include "chain/crypto/keys.hpp"
#include "chain/crypto/transaction.hpp"
#include "chain/http_transport.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"
#include "frame/retry.hpp"

namespace jox::chain {

// The contract every action and table read of the pool addresses.
inline constexpr std::string_view kTokenContract = "quv.token";

struct NodeInfo {
    std::string chain_id;
    uint32_t head_block_num = 0;
    std::string head_block_id;
};

// One `get_table_rows` request; empty bounds and a false `reverse` are not sent.
struct TableQuery {
    std::string scope;
    std::string table;
    std::string lower_bound;
    std::string upper_bound;
    bool reverse = false;
};

enum class SendOutcome {
    answered,   // the node accepted it and answered with its trace
    duplicate,  // an answer was lost; a later send of the same transaction was refused as a duplicate, so it
                // went through, and its trace is not at hand
    lost,       // no send was answered: it may or may not have gone through
};

struct PushedTransaction {
    std::string transaction_id;  // the sha256 of the packed transaction when the node did not say
    SortedJson processed;        // the node's trace, read only by the bill action; null unless answered
    SendOutcome outcome = SendOutcome::answered;
    std::string lost_reason;  // why the answer was lost (the last failed send's error); empty when answered
};

// The NodeFault::answer_lost error of a lost push, naming its transaction id.
Error lost_push_error(const PushedTransaction& pushed);

using Clock = std::function<Seconds()>;
Seconds system_now();

class NodeClient {
public:
    // `pause` waits between two sends of the same transaction.
    NodeClient(std::string base_url, std::vector<PrivateKey> key_bag, TransportLimits limits, Clock now,
               frame::Pause pause = frame::real_pause);

    Result<NodeInfo> get_info() const;  // an answer younger than one second is reused
    Result<std::string> abi_json_to_bin(std::string_view action, const Json& args) const;
    Result<std::vector<PublicKey>> get_required_keys(const SortedJson& transaction) const;
    // Sends one signed transaction. An answer that never came (time-out, reset, a 5xx that is not the
    // node's refusal) is followed by sending the same transaction again, never a new one; the node's
    // duplicate refusal then confirms it. A fate that stays unknown is the outcome `lost`. Failed calls
    // carry their NodeFault (node_error.hpp).
    Result<PushedTransaction> push_transaction(const std::vector<Signature>& signatures, std::string_view packed) const;
    // The answer's `rows`.
    Result<SortedJson> get_table_rows(const TableQuery& query) const;

    // Waits as between two sends (lookups that wait for the chain use it too).
    void pause(std::chrono::milliseconds how_long) const {
        if (pause_) pause_(how_long);
    }

    // Converts the arguments, builds, signs and pushes a one-action transaction of the token contract
    // authorised by `actor`@active: one signed transaction per call, sent as push_transaction says.
    Result<PushedTransaction> push_action(std::string_view action, const Json& args, std::string_view actor) const;

private:
    Result<SortedJson> call(std::string_view endpoint, const std::string& body) const;
    Result<SortedJson> call(std::string_view endpoint, const std::string& body, const TransportLimits& limits) const;
    Result<PushedTransaction> send_once(const std::string& body) const;
    Result<Transaction> build_transaction(std::string_view action, std::string data, std::string_view actor,
                                          const NodeInfo& info) const;
    Result<std::vector<Signature>> sign(const Transaction& trx, std::string_view packed, const NodeInfo& info) const;
    // Packs `trx`, a second later when an unexpired transaction of this client has the same id: two
    // identical requests at the same moment are two transactions, not one and a duplicate.
    Result<std::string> pack_unique(Transaction& trx) const;

    std::string base_url_;
    std::vector<PrivateKey> key_bag_;
    TransportLimits limits_;
    Clock now_;
    frame::Pause pause_;

    mutable std::mutex sent_mutex_;
    mutable std::map<std::string, uint32_t> sent_;  // transaction id -> expiration, until it expires

    mutable std::mutex info_mutex_;
    mutable std::optional<NodeInfo> cached_info_;
    mutable std::chrono::steady_clock::time_point cached_at_{};
};

// The JSON form of a transaction that `get_required_keys` reads.
Result<SortedJson> transaction_json(const Transaction& trx);

}  // namespace jox::chain
