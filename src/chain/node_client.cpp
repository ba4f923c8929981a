/*
 * Each call to the chain node is an HTTP POST whose answer becomes either a decoded value or an
 * error carrying a NodeFault. A push runs through several of them: the node converts the arguments
 * to binary, its head block anchors a new transaction, the packed bytes get an id no live
 * transaction has, and the keys the node asks for sign them. The same request body is then sent
 * until its fate is known or the sends run out, and a lost one is kept for a later resend. One
 * mutex guards the cached chain info, another the maps of sent and held transactions.
 */
#include "chain/node_client.hpp"

#include <algorithm>

#include "chain/json_read.hpp"
#include "chain/node_error.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"

namespace jox::chain {
namespace {

constexpr auto kInfoMaxAge = std::chrono::seconds(1);
// Sends of one transaction, each limited so that all of them land before it expires.
constexpr int kPushSends = 3;
// Three sends of 9 s and two pauses of 0.5 s add up to 28 s, inside the 30 s of
// kTransactionLifetime. That lifetime already runs while the transaction is being signed and
// logged, so raising the send count, this limit or the pause means checking the sum again.
constexpr auto kPushSendLimit = std::chrono::milliseconds(9'000);
constexpr auto kResendPause = std::chrono::milliseconds(500);

// An answer that came but cannot be read counts as no answer of the node.
Error garbled(std::string message) { return node_fault_error(std::move(message), NodeFault::no_answer); }

Result<NodeInfo> decode_info(const SortedJson& answer) {
    try {
        NodeInfo info;
        info.chain_id = read_text(answer, "chain_id");
        auto head = read_int64(answer, "head_block_num", IntForm::number_or_text);
        // Checked before the narrowing cast, which would otherwise turn 4294967296 into block 0.
        if (head < 0 || head > UINT32_MAX) return garbled("get_info: head_block_num out of range");
        info.head_block_num = static_cast<uint32_t>(head);
        info.head_block_id = read_text(answer, "head_block_id");
        // Neither may be empty: signing hashes the chain id, and the reference block is taken from
        // the head block id.
        if (info.chain_id.empty() || info.head_block_id.empty())
            return garbled("get_info: answer without chain_id or head_block_id");
        return info;
    } catch (const DecodeError& e) {
        return garbled(std::string("get_info: ") + e.what());
    }
}

// Only ever shortens the total: a configured 30 s becomes 9 s, while 5 s stays 5 s. The connect
// limit is passed on unchanged.
TransportLimits push_limits(const TransportLimits& limits) {
    return TransportLimits{limits.connect, std::min<std::chrono::milliseconds>(limits.total, kPushSendLimit)};
}

std::string_view outcome_name(SendOutcome outcome) {
    switch (outcome) {
        case SendOutcome::answered: return "answered";
        case SendOutcome::duplicate: return "duplicate: went through before";
        case SendOutcome::lost: return "unknown: may have gone through";
    }
    return "";
}

void log_outcome(const std::string& id, const Result<PushedTransaction>& pushed) {
    if (pushed) {
        log::info("chain push outcome", {{"transaction_id", id},
                                         {"outcome", std::string(outcome_name(pushed->outcome))},
                                         {"reason", pushed->lost_reason}});
        return;
    }
    // send_until_settled returns an error only while nothing may have reached the node, so an
    // error that is no refusal means every send was unreachable.
    const bool refused = is_refusal(pushed.error());
    log::info("chain push outcome",
              {{"transaction_id", id}, {"outcome", refused ? "refused" : "not sent"}, {"reason", pushed.message()}});
}

}  // namespace

// Drops the fraction of a second, as transaction expirations count whole seconds.
Seconds system_now() { return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()); }

NodeClient::NodeClient(std::string base_url, std::vector<PrivateKey> key_bag, TransportLimits limits, Clock now,
                       frame::Pause pause)
    : base_url_(std::move(base_url)),
      key_bag_(std::move(key_bag)),
      limits_(limits),
      now_(std::move(now)),
      pause_(std::move(pause)) {
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
    // Calling an empty std::function throws, so a missing clock is replaced here. A missing pause
    // stays empty and is tested before each use.
    if (!now_) now_ = system_now;
}

Result<SortedJson> NodeClient::call(std::string_view endpoint, const std::string& body) const {
    return call(endpoint, body, limits_);
}

// Transport errors pass through as they are, and a status of 400 or above is classified by the
// node's error code. What is left must be a JSON object, because the callers look up its fields by
// key.
Result<SortedJson> NodeClient::call(std::string_view endpoint, const std::string& body,
                                    const TransportLimits& limits) const {
    std::string url = base_url_ + "/v1/chain/" + std::string(endpoint);
    auto answer = http_post(url, "application/json", body, limits);
    if (!answer) return answer.error();
    if (answer->status >= 400) return node_answer_error(endpoint, answer->status, answer->body);
    // With these arguments the parser does not throw on bad input but returns a discarded value,
    // tested next.
    auto json = SortedJson::parse(answer->body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return garbled(std::string(endpoint) + ": the node's answer is not a JSON object");
    return json;
}

// The lock is held across the request, so callers arriving meanwhile wait and then share its
// answer. A failure leaves the cache as it was, and the next caller asks again.
Result<NodeInfo> NodeClient::get_info() const {
    std::lock_guard lock(info_mutex_);
    // Taken before the request, so the age counts the round trip too: an answer that took 400 ms
    // is reused for about 600 ms more. The steady clock keeps changes of the system time out of
    // this.
    auto now = std::chrono::steady_clock::now();
    if (cached_info_ && now - cached_at_ < kInfoMaxAge) return *cached_info_;
    auto answer = call("get_info", "{}");
    if (!answer) return answer.error();
    auto info = decode_info(*answer);
    if (!info) return info;
    cached_info_ = *info;
    cached_at_ = now;
    return info;
}

Result<std::string> NodeClient::abi_json_to_bin(std::string_view action, const Json& args) const {
    Json body;
    body["code"] = kTokenContract;
    body["action"] = action;
    body["args"] = args;
    auto answer = call("abi_json_to_bin", body.dump());
    if (!answer) return answer.error();
    // A missing key reads as null here, so the string test covers both an absent and a mistyped
    // field.
    const auto& binargs = (*answer)["binargs"];
    if (!binargs.is_string()) return garbled("abi_json_to_bin: answer without binargs");
    auto bytes = from_hex(binargs.get<std::string>());
    if (!bytes) return garbled("abi_json_to_bin: " + bytes.message());
    return bytes;
}

// Offers the node the public halves of the key bag and returns those it picks for this
// transaction.
Result<std::vector<PublicKey>> NodeClient::get_required_keys(const SortedJson& transaction) const {
    SortedJson available = SortedJson::array();
    for (const auto& key : key_bag_) available.push_back(key.public_key().to_string());
    SortedJson body{{"transaction", transaction}, {"available_keys", available}};
    auto answer = call("get_required_keys", body.dump());
    if (!answer) return answer.error();
    const auto& required = (*answer)["required_keys"];
    if (!required.is_array()) return garbled("get_required_keys: answer without required_keys");
    std::vector<PublicKey> keys;
    for (const auto& text : required) {
        // One unreadable key fails the whole answer; skipping it would leave the transaction short
        // of a signature.
        if (!text.is_string()) return garbled("get_required_keys: a required key is not a text");
        auto key = PublicKey::from_string(text.get<std::string>());
        if (!key) return garbled("get_required_keys: " + key.message());
        keys.push_back(std::move(*key));
    }
    return keys;
}

Result<PushedTransaction> NodeClient::send_once(const std::string& id, const std::string& body) const {
    auto answer = call("push_transaction", body, push_limits(limits_));
    if (!answer) return answer.error();
    PushedTransaction pushed;
    std::string answered_id;
    // An unreadable success answer becomes no_answer, not a failure of the push:
    // send_until_settled then sends the same bytes again, and a duplicate refusal can confirm
    // them.
    try {
        answered_id = read_text(*answer, "transaction_id");
        pushed.processed = read_object(*answer, "processed");
    } catch (const DecodeError& e) {
        return garbled(std::string("push_transaction: ") + e.what());
    }
    if (answered_id.empty()) return garbled("push_transaction: answer without transaction_id");
    pushed.transaction_id = id;
    if (answered_id != id) {
        // The id is the hash of what was signed; an answer naming another cannot vouch for this one's
        // trace.
        log::error("the chain node answered another transaction id",
                   {{"transaction_id", id}, {"answered_id", answered_id}});
        // The outcome stays `answered`; only the trace is dropped, so readers of `processed` must
        // expect null.
        pushed.processed = SortedJson();
    }
    return pushed;
}

// Returns an error only if no send can have reached the node. For example, a first send that times
// out and a second refused as a duplicate give `duplicate`, with the time-out as the reason. Three
// unreachable sends give the last error, and a time-out followed by an expiry refusal gives
// `lost`.
Result<PushedTransaction> NodeClient::send_until_settled(const std::string& id, const std::string& body,
                                                         bool sent_before) const {
    bool went_out = sent_before;  // a send of it may have reached the node
    Error last;
    for (int send = 0; send < kPushSends; ++send) {
        if (send > 0 && pause_) pause_(kResendPause);
        auto pushed = send_once(id, body);
        if (pushed) return pushed;
        const NodeFault fault = node_fault(pushed.error());
        // The duplicate refusal confirms a send of this client only; any other refusal is certain only
        // while no send may have reached the node: an earlier one may still land, or have landed.
        if (fault == NodeFault::duplicate && went_out)
            return PushedTransaction{id, SortedJson(), SendOutcome::duplicate, last.message};
        // Sending again after a refusal would change nothing, so the loop ends either way. With an
        // earlier send in doubt the refusal proves nothing about that one, and the result becomes
        // `lost`.
        if (is_refusal(pushed.error())) {
            if (!went_out) return pushed.error();
            last = pushed.error();
            break;
        }
        // Only `unreachable` proves that nothing arrived. Once set, the flag stays set, whatever
        // later sends report.
        went_out = went_out || fault != NodeFault::unreachable;
        last = pushed.error();
    }
    if (!went_out) return last;
    return PushedTransaction{id, SortedJson(), SendOutcome::lost, last.message};
}

// Keeps `held_` in step with the latest outcome: a lost push is stored or replaced, and any other
// result removes the entry. Erasing an id that was not held does nothing.
void NodeClient::hold_if_lost(const std::string& id, const std::string& body, uint32_t expiration,
                              const Result<PushedTransaction>& pushed) const {
    std::lock_guard lock(sent_mutex_);
    if (pushed && pushed->outcome == SendOutcome::lost) held_[id] = HeldTransaction{body, expiration};
    else held_.erase(id);
}

Result<PushedTransaction> NodeClient::push_transaction(const std::vector<Signature>& signatures,
                                                       std::string_view packed) const {
    // Computed from the packed bytes, so the id is known even when no answer comes back.
    const std::string id = transaction_id(packed);
    // Built once and reused for each send: the node can recognise a duplicate only if the
    // transaction is the same.
    const std::string body = packed_transaction_json(signatures, packed);
    auto pushed = send_until_settled(id, body, false);
    log_outcome(id, pushed);
    // Unpacked only to learn the expiration, which decides how long a lost transaction is held.
    auto trx = unpack(packed);
    if (trx) hold_if_lost(id, body, trx->expiration, pushed);
    return pushed;
}

Result<PushedTransaction> NodeClient::resend(const std::string& transaction_id) const {
    // Copied out under the lock, so that the sends, which can take many seconds, run without
    // blocking other pushes.
    std::optional<HeldTransaction> held;
    {
        std::lock_guard lock(sent_mutex_);
        // Purging first makes an expired transaction look the same as an unknown one.
        forget_expired();
        if (auto found = held_.find(transaction_id); found != held_.end()) held = found->second;
    }
    if (!held)
        return node_fault_error("transaction " + transaction_id + " is not held for sending again (expired or unknown)",
                                NodeFault::expired);
    log::info("chain push sent again", {{"transaction_id", transaction_id}});
    // With `true`, a duplicate refusal on the very first send already confirms the transaction,
    // and any other refusal leaves it lost instead of being returned as an error.
    auto pushed = send_until_settled(transaction_id, held->body, true);
    log_outcome(transaction_id, pushed);
    hold_if_lost(transaction_id, held->body, held->expiration, pushed);
    return pushed;
}

Result<SortedJson> NodeClient::get_table_rows(const TableQuery& query) const {
    Json body;
    body["code"] = kTokenContract;
    body["scope"] = query.scope;
    body["table"] = query.table;
    if (!query.lower_bound.empty()) body["lower_bound"] = query.lower_bound;
    if (!query.upper_bound.empty()) body["upper_bound"] = query.upper_bound;
    if (query.reverse) body["reverse"] = true;
    body["json"] = true;
    auto answer = call("get_table_rows", body.dump());
    if (!answer) return answer.error();
    const auto& rows = (*answer)["rows"];
    // Absent or null rows count as an empty table, not as a failure.
    if (rows.is_null()) return SortedJson::array();
    if (!rows.is_array()) return make_error("get_table_rows: rows is not a list");
    return rows;
}

Result<Transaction> NodeClient::build_transaction(std::string_view action, std::string data, std::string_view actor,
                                                  const NodeInfo& info) const {
    Transaction trx{};
    // The lifetime starts here: at 1700000000 the expiration becomes 1700000030. The range is
    // checked before the value is narrowed to 32 bits.
    auto expiration = (now_() + kTransactionLifetime).time_since_epoch().count();
    if (expiration < 0 || expiration > UINT32_MAX) return make_error("transaction expiration out of range");
    trx.expiration = static_cast<uint32_t>(expiration);
    trx.actions.push_back(Action{std::string(kTokenContract),
                                 std::string(action),
                                 {PermissionLevel{std::string(actor), "active"}},
                                 std::move(data)});
    // Ties the transaction to the chain that contains this head block.
    auto ref = set_reference_block(trx, info.head_block_id);
    if (!ref) return ref.error();
    return trx;
}

// The node chooses the keys from the JSON form, but the signatures cover the packed bytes, so
// `trx` and `packed` must describe the same transaction. Bag keys the node did not name are
// skipped.
Result<std::vector<Signature>> NodeClient::sign(const Transaction& trx, std::string_view packed,
                                                const NodeInfo& info) const {
    auto json = transaction_json(trx);
    if (!json) return json.error();
    auto required = get_required_keys(*json);
    if (!required) return required.error();
    // The chain id is part of the digest, so the signatures hold for this chain only.
    auto digest = signing_digest(info.chain_id, packed);
    if (!digest) return digest.error();
    std::vector<Signature> signatures;
    for (const auto& key : key_bag_) {
        auto public_key = key.public_key();
        if (std::find(required->begin(), required->end(), public_key) == required->end()) continue;
        auto signature = key.sign(*digest);
        if (!signature) return signature.error();
        signatures.push_back(std::move(*signature));
    }
    // Reported as an authorization fault, which counts as a refusal, so may_push_again says no.
    if (signatures.empty())
        return node_fault_error("no key of the pool is among the keys the transaction requires",
                                NodeFault::authorization);
    return signatures;
}

// Uses the same clock that set the expirations. An entry expiring at 100 is kept while the clock
// reads 100 and dropped at 101.
void NodeClient::forget_expired() const {
    const auto now = now_().time_since_epoch().count();
    std::erase_if(sent_, [now](const auto& entry) { return entry.second < now; });
    std::erase_if(held_, [now](const auto& entry) { return entry.second.expiration < now; });
}

Result<std::string> NodeClient::pack_unique(Transaction& trx) const {
    // Held over the whole loop, so two threads cannot both claim the same id.
    std::lock_guard lock(sent_mutex_);
    forget_expired();
    for (;;) {
        auto packed = pack(trx);
        if (!packed) return packed.error();
        // Tests and claims the id in one step. The claim stays until expiration, even if signing
        // or logging fails afterwards.
        auto [entry, added] = sent_.emplace(transaction_id(*packed), trx.expiration);
        if (added) return packed;
        // The expiration is part of the hashed bytes, so one second more gives a new id: if 1000
        // is taken, the next identical request gets 1001. The caller's `trx` changes with it.
        ++trx.expiration;
    }
}

Result<PushedTransaction> NodeClient::push_action(std::string_view action, const Json& args,
                                                  std::string_view actor) const {
    // Done before the transaction is built, so that this round trip does not use up its lifetime.
    auto data = abi_json_to_bin(action, args);
    if (!data) return data.error();
    auto info = get_info();
    if (!info) return info.error();
    auto trx = build_transaction(action, std::move(*data), actor, *info);
    if (!trx) return trx.error();
    // Must come before signing, since it may move the expiration and with it the bytes to be
    // signed.
    auto packed = pack_unique(*trx);
    if (!packed) return packed.error();
    auto signatures = sign(*trx, *packed, *info);
    if (!signatures) return signatures.error();
    // On disk before anything is sent: should the process die before the outcome is recorded, the log
    // still names the transaction. A push the log cannot name is not sent.
    const bool traced = log::durable_info("chain push", {{"transaction_id", transaction_id(*packed)},
                                                         {"action", std::string(action)},
                                                         {"account", std::string(actor)},
                                                         {"args", args.dump()}});
    if (!traced) return make_error("the push could not be written to the service's log; nothing was sent");
    return push_transaction(*signatures, *packed);
}

// The answer_lost fault is no refusal, yet it makes may_push_again return false, so the action is
// not signed anew while the first may have landed.
Error lost_push_error(const PushedTransaction& pushed) {
    Error error = node_fault_error("no answer from the chain node for transaction " + pushed.transaction_id +
                                       "; it may have gone through (" + pushed.lost_reason + ")",
                                   NodeFault::answer_lost);
    // Lets a caller pass the id to resend without reading it out of the message.
    error.subject_id = pushed.transaction_id;
    return error;
}

// Mirrors the packed transaction field by field, with action data as hex. The context-free actions
// and extensions are always written as empty lists.
Result<SortedJson> transaction_json(const Transaction& trx) {
    auto expiration = chain_time_text(Seconds(std::chrono::seconds(trx.expiration)));
    if (!expiration) return expiration.error();
    SortedJson actions = SortedJson::array();
    for (const auto& action : trx.actions) {
        SortedJson authorization = SortedJson::array();
        // A braced list of pairs that each start with a string becomes a JSON object, so each
        // level is appended as one object with two fields.
        for (const auto& level : action.authorization)
            authorization.push_back({{"actor", level.actor}, {"permission", level.permission}});
        actions.push_back({{"account", action.account},
                           {"name", action.name},
                           {"authorization", authorization},
                           {"data", to_hex(action.data)}});
    }
    return SortedJson{{"expiration", *expiration},
                      {"ref_block_num", trx.ref_block_num},
                      {"ref_block_prefix", trx.ref_block_prefix},
                      {"max_net_usage_words", trx.max_net_usage_words},
                      {"max_cpu_usage_ms", trx.max_cpu_usage_ms},
                      {"delay_sec", trx.delay_sec},
                      {"context_free_actions", SortedJson::array()},
                      {"actions", actions},
                      {"transaction_extensions", SortedJson::array()}};
}

}  // namespace jox::chain
