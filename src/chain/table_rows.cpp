/*
 * Turns parsed JSON from the chain into typed rows. Each table has a small row function that reads
 * the members by name, and `decode_rows` applies it to every element of a list. The row functions
 * report bad data by throwing `DecodeError`; the public functions catch it and return an error
 * result instead, so callers get either the complete value or a message, never a partly filled
 * list.
 */
#include "chain/table_rows.hpp"

#include "chain/json_read.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

// Passed to every integer read here, so that 42 and "42" give the same value.
constexpr auto kLenient = IntForm::number_or_text;

RowResp account_row(const SortedJson& row) {
    RowResp out;
    out.primary = read_int64(row, "primary", kLenient);
    out.balance = read_balance(row, "balance");
    out.more = read_bool(row, "more");
    out.next_key = read_text(row, "next_key");
    out.next_key_bytes = read_text(row, "next_key_bytes");
    return out;
}

// The rates and the weight stay texts, so no precision is lost on them here; only the stake is
// read as a balance and the benchmark rate as an integer.
MakerRespItem maker_row(const SortedJson& row) {
    MakerRespItem out;
    out.miner = read_text(row, "miner");
    out.current_rate = read_text(row, "current_rate");
    out.miner_rate = read_text(row, "miner_rate");
    out.total_weight = read_text(row, "total_weight");
    out.total_staked = read_balance(row, "total_staked");
    out.benchmark_stake_rate = read_int64(row, "benchmark_stake_rate", kLenient);
    return out;
}

BmRateItem bmrate_row(const SortedJson& row) {
    return BmRateItem{read_text(row, "key"), read_int64(row, "value", kLenient)};
}

Price price_row(const SortedJson& row) {
    Price out;
    for (const auto& p : read_array(row, "prices")) {
        // The check comes before `get`, whose own type error is not a `DecodeError` and would pass
        // through the handler in `decode_rows`.
        if (!p.is_string()) throw DecodeError("member \"prices\": expected texts");
        out.prices.push_back(p.get<std::string>());
    }
    out.benchmark_price = read_text(row, "benchmark_price");
    return out;
}

InterMakerRespItem inner_marker_row(const SortedJson& row) {
    // The values are matched to the fields by position, and both come from `read_balance`, so
    // swapping them would still compile.
    return InterMakerRespItem{read_balance(row, "tokenx"), read_balance(row, "tokeny")};
}

// The counters, ids and state are read as integers, while the nonce and the date stay texts: the
// date is not parsed here.
OrderChallenge challenge_row(const SortedJson& row) {
    OrderChallenge out;
    out.order_id = read_int64(row, "order_id", kLenient);
    out.pre_merkle_root = read_text(row, "pre_merkle_root");
    out.pre_data_block_count = read_int64(row, "pre_data_block_count", kLenient);
    out.merkle_root = read_text(row, "merkle_root");
    out.data_block_count = read_int64(row, "data_block_count", kLenient);
    out.merkle_submitter = read_text(row, "merkle_submitter");
    out.data_id = read_int64(row, "data_id", kLenient);
    out.hash_data = read_text(row, "hash_data");
    out.challenge_times = read_int64(row, "challenge_times", kLenient);
    out.nonce = read_text(row, "nonce");
    out.state = read_int64(row, "state", kLenient);
    out.user_lock = read_balance(row, "user_lock");
    out.miner_pay = read_balance(row, "miner_pay");
    out.challenge_date = read_text(row, "challenge_date");
    out.challenger = read_text(row, "challenger");
    return out;
}

Permissions permission_of(const SortedJson& p) {
    Permissions out;
    out.perm_name = read_text(p, "perm_name");
    out.parent = read_text(p, "parent");
    // Only the number of linked actions is kept: two entries in the answer give two default-made
    // elements, and their contents are not read.
    out.linked_actions.resize(read_array(p, "linked_actions").size());
    const auto& auth = read_object(p, "required_auth");
    out.required_auth.threshold = read_int64(auth, "threshold", kLenient);
    for (const auto& k : read_array(auth, "keys")) {
        // Checked here because the reads on the next line look up members of `k` by name.
        if (!k.is_object()) throw DecodeError("member \"keys\": expected objects");
        out.required_auth.keys.push_back(Keys{read_text(k, "key"), read_int64(k, "weight", kLenient)});
    }
    return out;
}

// Shared frame of the list decoders. `Row` must be named by the caller, since it appears only in
// the result, while `Decode` is deduced. An empty list gives an empty vector, not an error. The
// first bad row fails the whole call, and the rows decoded before it are dropped.
template <class Row, class Decode>
Result<std::vector<Row>> decode_rows(const SortedJson& rows, Decode decode) {
    if (!rows.is_array()) return make_error("table rows are not a list");
    std::vector<Row> out;
    try {
        for (const auto& row : rows) {
            // Tested before `decode` runs, so the row functions can rely on getting an object.
            if (!row.is_object()) return make_error("a table row is not an object");
            out.push_back(decode(row));
        }
    } catch (const DecodeError& e) {
        return make_error(std::string("decoding table rows: ") + e.what());
    }
    return out;
}

}  // namespace

Result<std::vector<RowResp>> decode_account_rows(const SortedJson& rows) {
    return decode_rows<RowResp>(rows, account_row);
}
Result<std::vector<MakerRespItem>> decode_maker_rows(const SortedJson& rows) {
    return decode_rows<MakerRespItem>(rows, maker_row);
}
Result<std::vector<BmRateItem>> decode_bmrate_rows(const SortedJson& rows) {
    return decode_rows<BmRateItem>(rows, bmrate_row);
}
Result<std::vector<Price>> decode_price_rows(const SortedJson& rows) { return decode_rows<Price>(rows, price_row); }
Result<std::vector<InterMakerRespItem>> decode_inner_marker_rows(const SortedJson& rows) {
    return decode_rows<InterMakerRespItem>(rows, inner_marker_row);
}
Result<std::vector<OrderChallenge>> decode_challenge_rows(const SortedJson& rows) {
    return decode_rows<OrderChallenge>(rows, challenge_row);
}

// The answer is one object rather than a list, so this does not go through `decode_rows` and has
// its own handler. A `DecodeError` thrown deep inside `permission_of`, for instance by a bad key
// entry, also ends here and fails the whole lookup.
Result<OrderAccount> decode_order_account(const SortedJson& answer) {
    if (!answer.is_object()) return make_error("account lookup: the answer is not an object");
    try {
        OrderAccount out;
        out.account_name = read_text(answer, "account_name");
        out.head_block_num = read_int64(answer, "head_block_num", kLenient);
        out.head_block_time = read_text(answer, "head_block_time");
        out.privileged = read_bool(answer, "privileged");
        out.last_code_update = read_text(answer, "last_code_update");
        for (const auto& p : read_array(answer, "permissions")) {
            if (!p.is_object()) throw DecodeError("member \"permissions\": expected objects");
            out.permissions.push_back(permission_of(p));
        }
        return out;
    } catch (const DecodeError& e) {
        return make_error(std::string("account lookup: ") + e.what());
    }
}

}  // namespace jox::chain
