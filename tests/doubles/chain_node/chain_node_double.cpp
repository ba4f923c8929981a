/*
 * Answers a chain node's HTTP calls inside the test process, with real signature and reference
 * block checks but prepared accounts and tables. Each request enters through handle(), which
 * records it, applies any override and passes it to the method for its endpoint. One mutex guards
 * the state shared by the test's setters and the server; the endpoint methods run with it already
 * held and must not lock it again. A push succeeds only after abi_json_to_bin has converted the
 * same action data, because that call remembers the readable arguments. Accepted actions are kept
 * for the test to read back.
 */
#include "doubles/chain_node/chain_node_double.hpp"

#include <algorithm>
#include <chrono>

#include "chain/crypto/name.hpp"
#include "chain/crypto/transaction.hpp"
#include "doubles/chain_node/token_abi.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"

namespace jox::test {
namespace {

HttpReply json_reply(const SortedJson& body) { return HttpReply{200, "application/json", body.dump(), {}}; }

// The HTTP status is 500 for each of these errors; the code argument appears only inside the body,
// so a client has to read the body to tell them apart.
HttpReply node_error(int code, const std::string& name, const std::string& what, const std::string& detail) {
    return HttpReply{500, "application/json", node_error_body(code, name, what, detail), {}};
}

int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A table bound: digits are a number, anything else a name.
std::optional<uint64_t> bound_key(const SortedJson& body, const char* key) {
    if (!body.contains(key)) return std::nullopt;
    const auto& v = body[key];
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    // An empty text means no bound, the same as a missing key.
    if (!v.is_string() || v.get<std::string>().empty()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    // Digits are tried before names, so a name made only of digits is taken as a number.
    if (std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::stoull(s);
    auto name = chain::name_from_string(s);
    // A text that is no valid name also ends up as no bound, which widens the query instead of
    // failing it.
    return name ? std::optional<uint64_t>(*name) : std::nullopt;
}

}  // namespace

std::string node_error_body(int code, const std::string& name, const std::string& what, const std::string& detail) {
    // The outer code repeats the HTTP status and the inner one is the node's own. The extra braces
    // around details make it an array holding one object.
    SortedJson body{{"code", 500},
                    {"message", "Internal Service Error"},
                    {"error",
                     {{"code", code},
                      {"name", name},
                      {"what", what},
                      {"details", {{{"message", detail}, {"file", ""}, {"line_number", 0}, {"method", ""}}}}}}};
    return body.dump();
}

ChainNodeDouble::ChainNodeDouble()
    : chain_id_("8a34ec7df1b8cd06ff4a8abbaa7cc50300823350cadc59ab296cb00d104d2b8f"),
      server_([this](const HttpExchange& exchange) { return handle(exchange); }) {}

// The server is stopped before any member is destroyed, because its handler reaches into this
// object.
ChainNodeDouble::~ChainNodeDouble() { server_.stop(); }

// An account has one key, whatever the permission is called; a second call replaces it.
void ChainNodeDouble::set_authority(const std::string& account, const chain::PublicKey& key) {
    std::lock_guard lock(mutex_);
    authorities_[account] = key;
}

// Replaces the whole table. The map keys are what the query bounds are compared with, and their
// order is the order of the rows.
void ChainNodeDouble::set_table(const std::string& scope, const std::string& table,
                                std::map<uint64_t, SortedJson> rows) {
    std::lock_guard lock(mutex_);
    tables_[{scope, table}] = std::move(rows);
}

void ChainNodeDouble::set_account(const std::string& name, SortedJson answer) {
    std::lock_guard lock(mutex_);
    accounts_[name] = std::move(answer);
}

void ChainNodeDouble::set_trace_shape(TraceShape shape) {
    std::lock_guard lock(mutex_);
    trace_shape_ = shape;
}

// The first traced bill gets this id, and each later one the next number.
void ChainNodeDouble::set_next_bill_id(int64_t id) {
    std::lock_guard lock(mutex_);
    next_bill_id_ = id;
}

// Changes only how get_required_keys writes its keys, not which keys it accepts.
void ChainNodeDouble::answer_k1_keys(bool on) {
    std::lock_guard lock(mutex_);
    k1_keys_ = on;
}

// Stays in force for each later call to the endpoint and wins over override_next.
void ChainNodeDouble::override_endpoint(const std::string& endpoint, HttpReply reply) {
    std::lock_guard lock(mutex_);
    overrides_[endpoint] = std::move(reply);
}

// A new call replaces what was left of an earlier one for the same endpoint; the counts do not add
// up.
void ChainNodeDouble::override_next(const std::string& endpoint, int count, HttpReply reply) {
    std::lock_guard lock(mutex_);
    next_overrides_[endpoint] = {count, std::move(reply)};
}

// Faults queue up and are used one per push, in order. Queuing accept once and then refuse once
// lets the first push through and refuses the second.
void ChainNodeDouble::fault_next_pushes(PushFault fault, int count) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) push_faults_.push_back(fault);
}

// Counts pushes that were refused or answered by an override as well, since a call is recorded
// before it is judged. Use pushed() for what was really accepted.
int ChainNodeDouble::pushes_received() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(calls_.begin(), calls_.end(), [](const auto& call) { return call.first == "push_transaction"; }));
}

// Takes no lock itself: it relies on handle() holding the mutex around push_transaction.
std::optional<PushFault> ChainNodeDouble::take_push_fault() {
    if (push_faults_.empty()) return std::nullopt;
    PushFault fault = push_faults_.front();
    push_faults_.erase(push_faults_.begin());
    return fault;
}

// Returns a copy made under the lock, so the test can go through it while requests still arrive.
std::vector<ReceivedAction> ChainNodeDouble::pushed() const {
    std::lock_guard lock(mutex_);
    return pushed_;
}

std::vector<std::string> ChainNodeDouble::calls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, body] : calls_) names.push_back(name);
    return names;
}

// A body that was not valid JSON is in the list too, as a discarded value.
std::vector<SortedJson> ChainNodeDouble::bodies(const std::string& endpoint) const {
    std::lock_guard lock(mutex_);
    std::vector<SortedJson> out;
    for (const auto& [name, body] : calls_)
        if (name == endpoint) out.push_back(body);
    return out;
}

std::string ChainNodeDouble::head_block_id() const {
    // The first four bytes carry the block number, as real block ids do.
    char prefix[9];
    // Eight hex digits and the terminator fill the nine bytes: block 1000 gives 000003e8. With the
    // 56 digits below, the id has the 64 digits of a 32-byte hash.
    std::snprintf(prefix, sizeof prefix, "%08x", head_block_num_);
    return std::string(prefix) + "5c4fbb1f2a7d8e93a0b1c2d3e4f5061728394a5b6c7d8e9fa0b1c2d3";
}

HttpReply ChainNodeDouble::handle(const HttpExchange& exchange) {
    static const std::string prefix = "/v1/chain/";
    // GET is accepted for get_info alone, POST for any endpoint. Requests turned away here are not
    // recorded.
    bool readable = exchange.method == "POST" || (exchange.method == "GET" && exchange.target == prefix + "get_info");
    if (!readable || exchange.target.rfind(prefix, 0) != 0) return HttpReply{404, "text/plain", "not found", {}};
    std::string endpoint = exchange.target.substr(prefix.size());
    // Parsing without exceptions turns bad JSON into a discarded value, which is checked further
    // down. An empty body counts as an empty object.
    auto body = SortedJson::parse(exchange.body.empty() ? "{}" : exchange.body, nullptr, false);
    // Held until the answer is built, so requests are handled one at a time and a push can't see
    // half-changed state.
    std::lock_guard lock(mutex_);
    // Recording comes before the overrides, so tests also see calls that got a prepared answer.
    calls_.emplace_back(endpoint, body);
    if (auto it = overrides_.find(endpoint); it != overrides_.end()) return it->second;
    // Once the count reaches zero the entry stays but is passed over, and the endpoint answers
    // normally again.
    if (auto it = next_overrides_.find(endpoint); it != next_overrides_.end() && it->second.first > 0) {
        --it->second.first;
        return it->second.second;
    }
    // Checked only after the overrides, so a prepared answer is given even to an unreadable body.
    if (body.is_discarded() || !body.is_object())
        return node_error(3200006, "invalid_http_request", "invalid http request", "Unable to parse valid input");
    if (endpoint == "get_info") return get_info();
    if (endpoint == "abi_json_to_bin") return abi_json_to_bin(body);
    if (endpoint == "get_required_keys") return get_required_keys(body);
    if (endpoint == "push_transaction") return push_transaction(body);
    if (endpoint == "get_table_rows") return get_table_rows(body);
    if (endpoint == "get_account") return get_account(body);
    return HttpReply{404, "application/json", R"({"code":404,"message":"Not Found"})", {}};
}

// The head block and its time stand still between calls. Expiration is judged by the system clock
// in accept_transaction, not by the time given here.
HttpReply ChainNodeDouble::get_info() const {
    return json_reply({{"server_version", "d1bc8d3"},
                       {"chain_id", chain_id_},
                       {"head_block_num", head_block_num_},
                       {"last_irreversible_block_num", head_block_num_ - 330},
                       {"head_block_id", head_block_id()},
                       {"head_block_time", "2026-12-17T04:00:00.000"},
                       {"head_block_producer", "quvproducer1"},
                       {"virtual_block_cpu_limit", 200000000},
                       {"virtual_block_net_limit", 1048576000},
                       {"block_cpu_limit", 199900},
                       {"block_net_limit", 1048576},
                       {"total_cpu_weight", "5000000000000"},
                       {"total_net_weight", "5000000000000"}});
}

HttpReply ChainNodeDouble::abi_json_to_bin(const SortedJson& body) {
    if (body.value("code", "") != "quv.token")
        return node_error(3060003, "contract_table_query_exception", "Contract Table Query Exception",
                          "No ABI for account " + body.value("code", ""));
    auto action = body.value("action", "");
    auto bytes = serialize_action_args(action, body.value("args", SortedJson()));
    if (!bytes) return node_error(3015014, "pack_exception", "Pack data exception", bytes.message());
    auto hex = to_hex(*bytes);
    // Keeps the arguments as the client wrote them, under the hex of their bytes.
    // accept_transaction looks them up there, so no decoder for action data is needed.
    converted_[hex] = {action, body["args"]};
    return json_reply({{"binargs", hex}});
}

// Every actor named in the actions must have its key among the available ones; the first that does
// not fails the whole request.
HttpReply ChainNodeDouble::get_required_keys(const SortedJson& body) const {
    // value() returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of the method.
    const auto& trx = body.value("transaction", SortedJson::object());
    std::vector<chain::PublicKey> available;
    for (const auto& text : body.value("available_keys", SortedJson::array())) {
        auto key = chain::PublicKey::from_string(text.is_string() ? text.get<std::string>() : "");
        if (!key) return node_error(3010004, "public_key_type_exception", "Invalid public key", "bad available key");
        available.push_back(*key);
    }
    SortedJson required = SortedJson::array();
    for (const auto& action : trx.value("actions", SortedJson::array())) {
        for (const auto& auth : action.value("authorization", SortedJson::array())) {
            auto actor = auth.value("actor", "");
            auto it = authorities_.find(actor);
            // Compares parsed keys rather than texts, so the spelling of an available key does not
            // matter once it has parsed.
            bool satisfied = it != authorities_.end() &&
                             std::find(available.begin(), available.end(), it->second) != available.end();
            if (!satisfied)
                return node_error(3090003, "unsatisfied_authorization",
                                  "Provided keys, permissions, and delays do not satisfy declared authorizations",
                                  "transaction declares authority '{\"actor\":\"" + actor +
                                      "\",\"permission\":\"active\"}', but does not have signatures for it.");
            auto text = k1_keys_ ? it->second.to_k1_string() : it->second.to_string();
            // A key is listed once, even when several actions name the same actor.
            if (std::find(required.begin(), required.end(), text) == required.end()) required.push_back(text);
        }
    }
    return json_reply({{"required_keys", required}});
}

HttpReply ChainNodeDouble::push_transaction(const SortedJson& body) {
    // A fault is used up by each push that gets here, even one that would have been refused
    // anyway. A push answered by an override never gets here and leaves the queue alone.
    auto fault = take_push_fault();
    if (!fault || *fault == PushFault::accept) return accept_transaction(body);
    HttpReply proxy_error{500, "text/html", "<html><body>502 Bad Gateway</body></html>", {}};
    // The faults in this switch return before the transaction is looked at, so nothing is stored
    // and the same transaction can be pushed again. The remaining ones fall through to default and
    // take effect after a real acceptance.
    switch (*fault) {
        case PushFault::proxy_error: return proxy_error;
        case PushFault::too_many_requests: return HttpReply{429, "text/plain", "Too Many Requests", {}};
        case PushFault::unavailable:
            return HttpReply{503, "application/json", R"({"message":"Service Temporarily Unavailable"})", {}};
        case PushFault::drop_unread: {
            HttpReply dropped;
            dropped.drop = true;
            return dropped;
        }
        case PushFault::refuse:
            return node_error(3050003, "eosio_assert_message_exception", "eosio_assert_message assertion failure",
                              "assertion failure with message: refused by the contract");
        default: break;
    }
    HttpReply reply = accept_transaction(body);
    // A transaction refused on its own account is answered with that refusal; the fault is spent
    // without showing.
    if (reply.status != 200) return reply;
    // From here on the actions are already in pushed_ and the id is taken. The client sees a
    // failure or an odd answer although the push counted, and sending it again gives a duplicate
    // error.
    if (*fault == PushFault::lose_answer) reply.drop = true;
    if (*fault == PushFault::answer_late) reply.delay = std::chrono::seconds(30);
    if (*fault == PushFault::accept_then_proxy) return proxy_error;
    // The status says success but the JSON breaks off after the key, so the client can't read an
    // id from it.
    if (*fault == PushFault::accept_then_garble) return HttpReply{200, "application/json", "{\"transaction_id\":", {}};
    auto answer = SortedJson::parse(reply.body);
    if (*fault == PushFault::accept_without_trace) answer.erase("processed");
    // Sixty-four digits is the length of a real id, so only comparing it with the client's own id
    // shows the difference.
    if (*fault == PushFault::accept_naming_another) answer["transaction_id"] = std::string(64, 'f');
    reply.body = answer.dump();
    return reply;
}

// All checks come before the first change to pushed_ or accepted_ids_, so a refused transaction
// leaves no trace and may be corrected and sent again.
HttpReply ChainNodeDouble::accept_transaction(const SortedJson& body) {
    auto packed = from_hex(body.value("packed_trx", ""));
    if (!packed || body.value("compression", "") != "none")
        return node_error(3050000, "action_validate_exception", "action exception", "bad packed transaction");
    auto trx = chain::unpack(*packed);
    if (!trx) return node_error(3050000, "action_validate_exception", "action exception", trx.message());
    auto now = unix_now();
    // The expiration must lie after now and at most 3600 seconds ahead; exactly now is already too
    // late.
    if (trx->expiration <= now || trx->expiration > now + 3600)
        return node_error(3040005, "expired_tx_exception", "Expired Transaction", "expiration out of window");
    // The expected reference is worked out from the current head block, so a transaction that
    // refers to any other block is refused.
    chain::Transaction expected;
    (void)chain::set_reference_block(expected, head_block_id());
    if (trx->ref_block_num != expected.ref_block_num || trx->ref_block_prefix != expected.ref_block_prefix)
        return node_error(3040007, "invalid_ref_block_exception", "Invalid Reference Block", "TaPoS mismatch");
    // The digest covers the chain id and the bytes exactly as received. A signature made for
    // another chain or other bytes doesn't recover the account's key, and the push then fails on
    // the signature or on the authority.
    auto digest = chain::signing_digest(chain_id_, *packed);
    std::vector<chain::PublicKey> signers;
    for (const auto& text : body.value("signatures", SortedJson::array())) {
        auto signature = chain::Signature::from_string(text.is_string() ? text.get<std::string>() : "");
        auto signer = signature ? signature->recover(*digest) : Result<chain::PublicKey>(signature.error());
        if (!signer) return node_error(3010003, "signature_type_exception", "Invalid signature", signer.message());
        signers.push_back(*signer);
    }
    std::vector<ReceivedAction> received;
    auto id = chain::transaction_id(*packed);
    // The id comes from the packed bytes alone, so signing the same transaction anew doesn't make
    // it a different one.
    if (accepted_ids_.count(id))
        return node_error(3040008, "tx_duplicate", "Duplicate transaction", "duplicate transaction " + id);
    for (const auto& action : trx->actions) {
        // Only the first authorization of an action is looked at; an action with none gets a
        // default level.
        const auto& auth = action.authorization.empty() ? chain::PermissionLevel{} : action.authorization.front();
        auto key = authorities_.find(auth.actor);
        if (key == authorities_.end() || std::find(signers.begin(), signers.end(), key->second) == signers.end())
            return node_error(3090003, "unsatisfied_authorization",
                              "Provided keys, permissions, and delays do not satisfy declared authorizations",
                              "missing authority of " + auth.actor);
        // The data must match a conversion byte for byte and under the same action name. Bytes
        // packed by the client without abi_json_to_bin are therefore refused.
        auto args = converted_.find(to_hex(action.data));
        if (action.account != "quv.token" || args == converted_.end() || args->second.first != action.name)
            return node_error(3050003, "eosio_assert_message_exception", "eosio_assert_message assertion failure",
                              "assertion failure with message: unknown action data");
        received.push_back(ReceivedAction{action.name, auth.actor, auth.permission, args->second.second, id});
    }
    // Besides refusing an empty transaction, this guards received.front() in the answer below.
    if (received.empty())
        return node_error(3050000, "action_validate_exception", "action exception", "transaction without actions");
    pushed_.insert(pushed_.end(), received.begin(), received.end());
    accepted_ids_.insert(id);
    // The answer describes only the first action, even when several were accepted.
    return json_reply({{"transaction_id", id},
                       {"processed",
                        {{"id", id},
                         {"block_num", head_block_num_ + 1},
                         {"block_time", "2026-12-17T04:00:00.500"},
                         {"receipt", {{"status", "executed"}, {"cpu_usage_us", 180}, {"net_usage_words", 16}}},
                         {"elapsed", 180},
                         {"action_traces", trace_for(received.front())}}}});
}

// Builds the action trace a client reads the new bill's id from, bent into the shape the test has
// chosen. The push is accepted whatever the shape.
SortedJson ChainNodeDouble::trace_for(const ReceivedAction& action) {
    if (trace_shape_ == TraceShape::no_action_traces) return SortedJson::array();
    SortedJson inline_traces = SortedJson::array();
    if (action.name == "bill" && trace_shape_ != TraceShape::no_inline_traces) {
        // Puts a transfer ahead of the bill record, so a client that takes the first inline trace
        // instead of looking for billrec finds no bill id.
        if (trace_shape_ == TraceShape::notification_first)
            inline_traces.push_back({{"act",
                                      {{"account", "quv.token"},
                                       {"name", "transfer"},
                                       {"data", {{"from", action.actor}, {"to", "quv.token"}}}}}});
        // Ids are used up only by bills whose record is really written; the shapes that leave it
        // out don't advance the number.
        int64_t bill_id = next_bill_id_++;
        SortedJson id = trace_shape_ == TraceShape::bill_id_as_text ? SortedJson(std::to_string(bill_id))
                                                                    : SortedJson(bill_id);
        inline_traces.push_back(
            {{"receiver", "quv.token"},
             {"act",
              {{"account", "quv.token"},
               {"name", "billrec"},
               {"data", {{"bill_info", {{"owner", action.actor}, {"bill_id", id}, {"state", 0}}}}}}}});
    }
    SortedJson act{{"account", "quv.token"},
                   {"name", action.name},
                   {"authorization", {{{"actor", action.actor}, {"permission", action.permission}}}},
                   {"data", action.args}};
    return SortedJson::array({{{"receiver", "quv.token"},
                               {"act", act},
                               {"console", ""},
                               {"data_access", SortedJson::array()},
                               {"inline_traces", inline_traces}}});
}

// Only JSON queries on the one known contract are answered; anything else gets an error.
HttpReply ChainNodeDouble::get_table_rows(const SortedJson& body) const {
    if (body.value("code", "") != "quv.token" || !body.value("json", false))
        return node_error(3060003, "contract_table_query_exception", "Contract Table Query Exception",
                          "unsupported table query");
    auto table = tables_.find({body.value("scope", ""), body.value("table", "")});
    // A table that was never set reads as empty rather than as an error.
    if (table == tables_.end()) return json_reply({{"rows", SortedJson::array()}, {"more", false}});
    auto lower = bound_key(body, "lower_bound");
    auto upper = bound_key(body, "upper_bound");
    std::vector<SortedJson> rows;
    // Both bounds are inclusive: keys 1 to 5 with bounds 2 and 4 give 2, 3 and 4.
    for (const auto& [key, row] : table->second)
        if ((!lower || key >= *lower) && (!upper || key <= *upper)) rows.push_back(row);
    // Turned round before the limit is applied, so reverse with a limit of 1 gives the row with
    // the highest key.
    if (body.value("reverse", false)) std::reverse(rows.begin(), rows.end());
    size_t limit = body.value("limit", 10u);  // the node's default row limit
    // Has to be worked out before the resize, which would hide that rows were left over.
    bool more = rows.size() > limit;
    if (more) rows.resize(limit);
    return json_reply({{"rows", rows}, {"more", more}, {"next_key", ""}});
}

// Gives back exactly what set_account stored. An unknown name is an error with code 0, so a client
// can recognise it only by the text.
HttpReply ChainNodeDouble::get_account(const SortedJson& body) const {
    auto it = accounts_.find(body.value("account_name", ""));
    if (it == accounts_.end())
        return node_error(0, "exception", "unspecified",
                          "unknown key (eosio::chain::name): " + body.value("account_name", ""));
    return json_reply(it->second);
}

}  // namespace jox::test
