/*
 * Decodes the history indexer's JSON into typed records. The public decode functions hand a list
 * and a per-record function to decode_list, which runs it on the items in turn; the record
 * functions call one another for nested parts, down to the typed readers of json_read. Those
 * readers throw DecodeError on a wrong type and give zero values for missing members. The
 * exception is caught in decode_list and decode_count and becomes an error Result, so one bad
 * member rejects the whole list and no partial list is returned.
 */
#include "chain/indexer_records.hpp"

#include "chain/chain_time.hpp"
#include "chain/json_read.hpp"
#include "frame/json.hpp"

namespace jox::chain::indexer {
namespace {

// Integers must arrive as JSON numbers here: a price of 5 is read, while "5" is a decoding error.
constexpr auto kStrict = IntForm::number_only;

// Checks the form of a time but returns the text unchanged. A missing member, null and "" all pass
// as an empty text, which callers must take as "no time given".
std::string date_time(const SortedJson& obj, std::string_view key) {
    auto text = read_text(obj, key);
    if (!text.empty() && !is_rfc3339(text))
        throw DecodeError("member \"" + std::string(key) + "\": \"" + text + "\" is not an RFC 3339 time");
    return text;
}

// A missing or null reference becomes an empty id, because read_object then yields an empty
// object; a reference that is a bare text or number throws.
IdRef id_ref(const SortedJson& obj, std::string_view key) { return IdRef{read_text(read_object(obj, key), "id")}; }

// Guards list items before their members are read. member() answers null for anything that is not
// an object, so without this check an item such as 7 would decode silently into a record of empty
// values. `list` is used for the error text alone.
const SortedJson& object_item(const SortedJson& item, std::string_view list) {
    if (!item.is_object()) throw DecodeError("member \"" + std::string(list) + "\": expected objects");
    return item;
}

// Amounts stay texts, so no digits are lost or rounded on the way through; price is the integer
// exception.
FindBill bill(const SortedJson& v) {
    FindBill b;
    b.created_time = date_time(v, "created_time");
    b.created_at = date_time(v, "createdAt");
    b.updated_at = date_time(v, "updatedAt");
    b.memo = read_text(v, "memo");
    b.id = read_text(v, "id");
    b.owner = read_text(v, "owner");
    b.state = read_text(v, "state");
    b.unmatched_amount = read_text(v, "unmatched_amount");
    b.matched_amount = read_text(v, "matched_amount");
    b.price = read_int64(v, "price", kStrict);
    b.expire_on = read_text(v, "expire_on");
    b.deposit_ratio = read_text(v, "deposit_ratio");
    // With no `maker` in the answer the rate is 0, the same as a rate sent as 0.
    b.maker.benchmark_stake_rate = read_int64(read_object(v, "maker"), "benchmark_stake_rate", kStrict);
    return b;
}

// The three links to user, bill and miner are what this record has beyond FindOrder, along with
// zov_id.
FindSellingOrder selling_order(const SortedJson& v) {
    FindSellingOrder o;
    o.id = read_text(v, "id");
    o.epoch = read_int64(v, "epoch", kStrict);
    o.user_pledge_amount = read_text(v, "user_pledge_amount");
    o.miner_lock_pst_amount = read_text(v, "miner_lock_pst_amount");
    o.miner_lock_quv_amount = read_text(v, "miner_lock_quv_amount");
    o.price_amount = read_text(v, "price_amount");
    o.settlement_pledge_amount = read_text(v, "settlement_pledge_amount");
    o.lock_pledge_amount = read_text(v, "lock_pledge_amount");
    o.state = read_int64(v, "state", kStrict);
    // Read as plain text, like the other delivery, settlement and cancel dates: is_rfc3339 is
    // applied to createdAt and updatedAt alone, so another format here does not fail the answer.
    o.deliver_start_date = read_text(v, "deliver_start_date");
    o.latest_settlement_date = read_text(v, "latest_settlement_date");
    o.miner_lock_rsi_amount = read_text(v, "miner_lock_rsi_amount");
    o.miner_rsi_amount = read_text(v, "miner_rsi_amount");
    o.user_rsi_amount = read_text(v, "user_rsi_amount");
    o.deposit_amount = read_text(v, "deposit_amount");
    o.deposit_valid = read_text(v, "deposit_valid");
    o.order_id = read_text(v, "order_id");
    o.cancel_date = read_text(v, "cancel_date");
    o.user = id_ref(v, "user");
    o.bill = id_ref(v, "bill");
    o.miner = id_ref(v, "miner");
    o.created_at = date_time(v, "createdAt");
    o.updated_at = date_time(v, "updatedAt");
    o.memo = read_text(v, "memo");
    o.zov_id = read_text(v, "zov_id");
    return o;
}

// A query that does not ask for one of these members still decodes: the field simply keeps its
// empty text or 0.
FindOrder order(const SortedJson& v) {
    FindOrder o;
    o.created_at = date_time(v, "createdAt");
    o.updated_at = date_time(v, "updatedAt");
    o.memo = read_text(v, "memo");
    o.cancel_date = read_text(v, "cancel_date");
    o.deliver_start_date = read_text(v, "deliver_start_date");
    o.id = read_text(v, "id");
    o.deposit_amount = read_text(v, "deposit_amount");
    o.deposit_valid = read_text(v, "deposit_valid");
    o.epoch = read_int64(v, "epoch", kStrict);
    o.order_id = read_text(v, "order_id");
    o.latest_settlement_date = read_text(v, "latest_settlement_date");
    o.lock_pledge_amount = read_text(v, "lock_pledge_amount");
    o.miner_lock_quv_amount = read_text(v, "miner_lock_quv_amount");
    o.miner_lock_pst_amount = read_text(v, "miner_lock_pst_amount");
    o.miner_lock_rsi_amount = read_text(v, "miner_lock_rsi_amount");
    o.miner_rsi_amount = read_text(v, "miner_rsi_amount");
    o.price_amount = read_text(v, "price_amount");
    o.settlement_pledge_amount = read_text(v, "settlement_pledge_amount");
    o.state = read_int64(v, "state", kStrict);
    o.user_pledge_amount = read_text(v, "user_pledge_amount");
    o.user_rsi_amount = read_text(v, "user_rsi_amount");
    return o;
}

Receipt receipt(const SortedJson& v) {
    Receipt r;
    r.receiver = read_text(v, "receiver");
    r.act_digest = read_text(v, "act_digest");
    r.global_sequence = read_text(v, "global_sequence");
    r.recv_sequence = read_text(v, "recv_sequence");
    // Items are copied as raw JSON without a type check, so any shape is accepted inside the list;
    // the list itself must be an array or absent.
    for (const auto& item : read_array(v, "auth_sequence")) r.auth_sequence.push_back(item);
    r.code_sequence = read_text(v, "code_sequence");
    r.abi_sequence = read_text(v, "abi_sequence");
    return r;
}

// Unlike FindOrder, the order inside an action has asset objects for its amounts and texts for
// state and epoch; a number in either of those two throws.
OrderInfo order_info(const SortedJson& v) {
    OrderInfo o;
    o.order_id = read_text(v, "order_id");
    o.user = read_text(v, "user");
    o.miner = read_text(v, "miner");
    o.bill_id = read_text(v, "bill_id");
    o.user_pledge = read_balance(v, "user_pledge");
    o.miner_lock_pst = read_balance(v, "miner_lock_pst");
    o.miner_lock_quv = read_balance(v, "miner_lock_quv");
    o.price = read_balance(v, "price");
    o.settlement_pledge = read_balance(v, "settlement_pledge");
    o.lock_pledge = read_balance(v, "lock_pledge");
    o.state = read_text(v, "state");
    o.deliver_start_date = read_text(v, "deliver_start_date");
    o.latest_settlement_date = read_text(v, "latest_settlement_date");
    o.miner_lock_rsi = read_balance(v, "miner_lock_rsi");
    o.miner_rsi = read_balance(v, "miner_rsi");
    o.user_rsi = read_balance(v, "user_rsi");
    o.deposit = read_balance(v, "deposit");
    o.epoch = read_text(v, "epoch");
    o.deposit_valid = read_text(v, "deposit_valid");
    o.cancel_date = read_text(v, "cancel_date");
    return o;
}

// One record type serves the data of different actions, so most fields can be empty for a given
// action. Absence is not an error, and callers have to tell the actions apart by other means.
Data action_data(const SortedJson& v) {
    Data d;
    d.owner = read_text(v, "owner");
    d.asset = read_balance(v, "asset");
    // `quantity` comes in two forms. A text goes to quantity_text and leaves quantity empty; an
    // object goes to quantity and leaves quantity_text empty. Missing or null leaves both empty,
    // and a number or list throws inside read_balance.
    const auto& quantity = member(v, "quantity");
    if (quantity.is_string()) d.quantity_text = quantity.get<std::string>();
    else d.quantity = read_balance(v, "quantity");
    d.quv_asset = read_balance(v, "quv_asset");
    d.pst_asset = read_balance(v, "pst_asset");
    for (const auto& c : read_array(v, "changed")) {
        const auto& item = object_item(c, "changed");
        d.changed.push_back(Changed{read_text(item, "quantity"), read_text(item, "contract")});
    }
    d.inc = read_balance(v, "inc");
    d.lock_pledge = read_balance(v, "lock_pledge");
    d.bill_id = read_text(v, "bill_id");
    d.order_id = read_text(v, "order_id");
    d.rec_type = read_text(v, "rec_type");
    d.order_info = order_info(read_object(v, "order_Info"));
    d.from = read_text(v, "from");
    d.memo = read_text(v, "memo");
    d.to = read_text(v, "to");
    return d;
}

// An action without `data` still decodes, with every part of its data at the default.
Act act(const SortedJson& v) {
    Act a;
    a.account = read_text(v, "account");
    a.name = read_text(v, "name");
    for (const auto& item : read_array(v, "authorization")) {
        const auto& auth = object_item(item, "authorization");
        a.authorization.push_back(Authorization{read_text(auth, "actor"), read_text(auth, "permission")});
    }
    a.data = action_data(read_object(v, "data"));
    a.hex_data = read_text(v, "hex_data");
    return a;
}

// Ordinals, block number and elapsed time are read as texts, so a JSON number in any of them fails
// the decoding.
RawData raw_data(const SortedJson& v) {
    RawData r;
    r.action_ordinal = read_text(v, "action_ordinal");
    r.creator_action_ordinal = read_text(v, "creator_action_ordinal");
    r.closest_unnotified_ancestor_action_ordinal = read_text(v, "closest_unnotified_ancestor_action_ordinal");
    r.receipt = receipt(read_object(v, "receipt"));
    r.receiver = read_text(v, "receiver");
    r.act = act(read_object(v, "act"));
    r.context_free = read_bool(v, "context_free");
    r.elapsed = read_text(v, "elapsed");
    r.console = read_text(v, "console");
    r.trx_id = read_text(v, "trx_id");
    r.block_num = read_text(v, "block_num");
    r.block_time = read_text(v, "block_time");
    r.producer_block_id = read_text(v, "producer_block_id");
    for (const auto& item : read_array(v, "account_ram_deltas")) {
        const auto& delta = object_item(item, "account_ram_deltas");
        r.account_ram_deltas.push_back(AccountRAMDeltas{read_text(delta, "account"), read_text(delta, "delta")});
    }
    // Both are copied as they come, whatever their type; an absent one becomes JSON null.
    r.except = member(v, "except");
    r.error_code = member(v, "error_code");
    r.return_value_hex_data = read_text(v, "return_value_hex_data");
    return r;
}

FindTokensAction tokens_action(const SortedJson& v) {
    FindTokensAction t;
    t.account_from = id_ref(v, "account_from");
    t.account_to = member(v, "account_to");
    t.contract_action = read_text(v, "contract_action");
    // The outer `action` is an object here, but a list in token_record. If `action` or its
    // `rawData` is absent, the chain of empty objects ends in a default RawData, with an empty
    // trx_id.
    t.action.raw_data = raw_data(read_object(read_object(v, "action"), "rawData"));
    t.id = read_int64(v, "id", kStrict);
    t.created_at = date_time(v, "createdAt");
    return t;
}

// Picks just the few members it needs from the nested action records; the rest of each rawData is
// neither checked nor kept, so a wrong type there does no harm.
FindTokenRecord token_record(const SortedJson& v) {
    FindTokenRecord r;
    r.id = read_text(v, "id");
    for (const auto& item : read_array(v, "action")) {
        const auto& raw = read_object(object_item(item, "action"), "rawData");
        // A missing `act` or `data` still produces an entry, with empty bill_id, inc and owner;
        // the entries thus keep the number and order of the input's actions.
        const auto& data = read_object(read_object(raw, "act"), "data");
        ActionRawData entry;
        entry.data = ActionData{read_text(data, "bill_id"), read_balance(data, "inc"), read_text(data, "owner")};
        entry.block_time = read_text(raw, "block_time");
        entry.trx_id = read_text(raw, "trx_id");
        r.action.push_back(std::move(entry));
    }
    r.created_at = date_time(v, "createdAt");
    return r;
}

// Shared frame of the list decoders. `decode` receives an item already known to be an object and
// may throw DecodeError. For bills, [{"price":"5"}] gives the error: indexer answer: member
// "price": expected an integer, got string.
template <class Record, class Decode>
Result<std::vector<Record>> decode_list(const SortedJson& value, Decode decode) {
    // Null counts as an empty list, not as a failure.
    if (value.is_null()) return std::vector<Record>{};
    if (!value.is_array()) return make_error(std::string("indexer answer: expected a list, got ") + value.type_name());
    std::vector<Record> out;
    try {
        // A null inside the list is rejected by object_item, unlike a null in place of the list.
        for (const auto& item : value) out.push_back(decode(object_item(item, "data")));
    } catch (const DecodeError& e) {
        return make_error(std::string("indexer answer: ") + e.what());
    }
    return out;
}

}  // namespace

Result<std::vector<FindBill>> decode_bills(const SortedJson& value) { return decode_list<FindBill>(value, bill); }
Result<std::vector<FindSellingOrder>> decode_selling_orders(const SortedJson& value) {
    return decode_list<FindSellingOrder>(value, selling_order);
}
Result<std::vector<FindOrder>> decode_orders(const SortedJson& value) { return decode_list<FindOrder>(value, order); }
Result<std::vector<FindTokensAction>> decode_tokens_actions(const SortedJson& value) {
    return decode_list<FindTokensAction>(value, tokens_action);
}
Result<std::vector<FindTokenRecord>> decode_token_records(const SortedJson& value) {
    return decode_list<FindTokenRecord>(value, token_record);
}

// The answer is a bare number, not a list, so it needs its own catch. Null gives 0; a decimal text
// or a fraction is an error.
Result<int64_t> decode_count(const SortedJson& value) {
    try {
        return as_int64(value, "count_tokens_action", kStrict);
    } catch (const DecodeError& e) {
        return make_error(std::string("indexer answer: ") + e.what());
    }
}

}  // namespace jox::chain::indexer
