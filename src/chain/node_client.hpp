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

// How a transaction that may have reached the node ended. A refusal is not among them: it is an error,
// and only certain while no send of the transaction may have reached the node.
enum class SendOutcome {
    answered,   // the node accepted it and answered
    duplicate,  // an answer was lost; a later send of the same transaction was refused as a duplicate, so it
                // went through, and its trace is not at hand
    lost,       // its fate is unknown: it may or may not have gone through
};

struct PushedTransaction {
    std::string transaction_id;  // always the sha256 of the packed transaction, whatever the node said
    SortedJson processed;        // the node's trace, read only by the bill action; null unless answered
    SendOutcome outcome = SendOutcome::answered;
    std::string lost_reason;  // why the answer was lost (the last failed send's error); empty when answered
};

// How long a transaction of this client may be taken by the node after it is built.
inline constexpr std::chrono::seconds kTransactionLifetime{30};

// The NodeFault::answer_lost error of a lost push, naming its transaction id (also its `subject_id`).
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
    // Sends one signed transaction. An answer that never came (time-out, reset, an answer that is not the
    // node's) is followed by sending the same transaction again, never a new one; the node's duplicate
    // refusal then confirms it. Once a send may have reached the node, the outcome is success or `lost`
    // (unknown), never a refusal. Failed calls carry their NodeFault (node_error.hpp). A lost transaction
    // is held for resend() until it expires. The outcome goes to the log.
    Result<PushedTransaction> push_transaction(const std::vector<Signature>& signatures, std::string_view packed) const;
    // Sends a lost transaction of this client again, the same signed bytes, while it has not expired: an
    // answer or the duplicate refusal settles it, else it stays lost. NodeFault::expired when the client
    // no longer holds it (it expired, or was never lost here): then only the chain can tell its fate.
    Result<PushedTransaction> resend(const std::string& transaction_id) const;
    // The answer's `rows`.
    Result<SortedJson> get_table_rows(const TableQuery& query) const;

    // Waits as between two sends (lookups that wait for the chain use it too).
    void pause(std::chrono::milliseconds how_long) const {
        if (pause_) pause_(how_long);
    }

    // Converts the arguments, builds, signs and pushes a one-action transaction of the token contract
    // authorised by `actor`@active: one signed transaction per call, sent as push_transaction says. Before
    // the first send, a line naming the transaction, the action, the actor and the arguments is on disk.
    Result<PushedTransaction> push_action(std::string_view action, const Json& args, std::string_view actor) const;

private:
    Result<SortedJson> call(std::string_view endpoint, const std::string& body) const;
    Result<SortedJson> call(std::string_view endpoint, const std::string& body, const TransportLimits& limits) const;
    struct HeldTransaction {
        std::string body;  // the signed request, sent again as it is
        uint32_t expiration = 0;
    };

    Result<PushedTransaction> send_once(const std::string& id, const std::string& body) const;
    // Up to three sends; `sent_before`: an earlier call's send may have reached the node.
    Result<PushedTransaction> send_until_settled(const std::string& id, const std::string& body,
                                                 bool sent_before) const;
    void hold_if_lost(const std::string& id, const std::string& body, uint32_t expiration,
                      const Result<PushedTransaction>& pushed) const;
    void forget_expired() const;  // with sent_mutex_ held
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
    mutable std::map<std::string, uint32_t> sent_;         // transaction id -> expiration, until it expires
    mutable std::map<std::string, HeldTransaction> held_;  // lost transactions, until they expire

    mutable std::mutex info_mutex_;
    mutable std::optional<NodeInfo> cached_info_;
    mutable std::chrono::steady_clock::time_point cached_at_{};
};

// The JSON form of a transaction that `get_required_keys` reads.
Result<SortedJson> transaction_json(const Transaction& trx);

}  // namespace jox::chain
