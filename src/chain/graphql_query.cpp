/*
 * Builds the text of GraphQL queries on token actions, orders and bills; nothing is sent here.
 * Account names and the cutoff pass through quoted before they enter a query, while int64_t
 * numbers go in bare. The field selections and the sort order are shared constants, so a change to
 * one reaches each query that uses it. In the format strings {{ and }} print as single braces,
 * while {} and {0} are filled in.
 */
#include "chain/graphql_query.hpp"

#include <fmt/format.h>

namespace jox::chain::graphql {
namespace {

// Contract actions of the pool's asset history: those it sent or received, then those it sent.
constexpr std::string_view kSentOrReceived[] = {
    "quv.token/extransfer",  "quv.token/exchange",    "quv.token/addreserves",   "quv.token/withdraw",
    "quv.token/outreceipt",  "quv.token/orderchange", "quv.token/incentiverec1", "quv.token/mint",
    "quv.token/exlocktrans", "quv.token/exunlock",    "quv.token/exretire",      "quv.token/orderclarec",
    "quv.token/redeemrec",   "quv.token/traderecord", "quv/undelegatebw",        "quv.token/liqrec",
    "quv.token/subordasset", "quv.token/addordasset", "quv.token/assetcharec"};
constexpr std::string_view kSent[] = {"quv.token/increase", "quv.token/orderrec1"};

constexpr std::string_view kOrderSelection =
    "id user { id } miner { id } bill { id } created_time epoch user_pledge_amount miner_lock_pst_amount "
    "miner_lock_quv_amount price_amount settlement_pledge_amount lock_pledge_amount state deliver_start_date "
    "latest_settlement_date miner_lock_rsi_amount miner_rsi_amount user_rsi_amount deposit_amount deposit_valid "
    "cancel_date createdAt";

constexpr std::string_view kBillSelection =
    "owner state created_time unmatched_amount matched_amount id price createdAt updatedAt expire_on "
    "deposit_ratio maker { benchmark_stake_rate }";

// The inner quotes belong to the value, so it goes into a query as it is, without quoted.
constexpr std::string_view kNewestFirst = "\"-created_time,id\"";

template <size_t N>
std::string quoted_list(const std::string_view (&items)[N]) {
    std::string out = "[";
    for (size_t i = 0; i < N; ++i) out += (i ? ", " : "") + quoted(items[i]);
    return out + "]";
}

// The pool's token actions: those of the first list it sent or received, those of the second it sent.
std::string tokens_action_where(std::string_view account) {
    // The account is quoted once and used by index: {0} appears three times, {1} and {2} are the
    // action lists. The result holds the where: keyword itself, so callers insert it as a whole
    // argument.
    auto a = quoted(account);
    return fmt::format(
        "where: {{or: [{{and: [{{or: [{{account_from_id: {0}}}, {{account_to_id: {0}}}]}}, "
        "{{contract_action: {{in: {1}}}}}]}}, {{and: [{{or: [{{account_from_id: {0}}}]}}, "
        "{{contract_action: {{in: {2}}}}}]}}]}}",
        a, quoted_list(kSentOrReceived), quoted_list(kSent));
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Reading bytes as unsigned keeps those from 0x80 up out of the c < 0x20 test, so UTF-8 text
    // passes through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{:04x}", c);
                else out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string count_tokens_action(std::string_view account) {
    // Uses the same filter as find_tokens_action, so the count covers the rows that its pages walk
    // through.
    return fmt::format("{{ count_tokens_action({}) }}", tokens_action_where(account));
}

std::string find_tokens_action(std::string_view account, int64_t limit, int64_t skip) {
    return fmt::format(
        "{{ find_tokens_action(skip: {}, limit: {}, order: \"-createdAt,id\", {}) {{ account_from {{ id }} "
        "account_to {{ id }} contract_action action {{ rawData }} id createdAt }} }}",
        skip, limit, tokens_action_where(account));
}

std::string bought_orders(std::string_view account) {
    // The account is matched as user_id here; sold_orders matches it as miner_id and asks for the
    // same fields in the same order.
    return fmt::format("{{ find_order(skip: 0, where: {{user_id: {}}}, order: {}) {{ {} }} }}", quoted(account),
                       kNewestFirst, kOrderSelection);
}

std::string sold_orders(std::string_view account) {
    return fmt::format("{{ find_order(skip: 0, order: {}, where: {{miner_id: {}}}) {{ {} }} }}", kNewestFirst,
                       quoted(account), kOrderSelection);
}

std::string active_bills(std::string_view account) {
    return fmt::format("{{ find_bill(order: {}, where: {{owner: {}, state: \"active\"}}) {{ {} }} }}", kNewestFirst,
                       quoted(account), kBillSelection);
}

std::string unmatched_bills(std::string_view account, std::string_view cutoff) {
    // Asks for at most ten active bills that still have an unmatched amount and whose expire_on is
    // not after cutoff. The cutoff goes in as given, so its format must suit expire_on.
    return fmt::format(
        "{{ find_bill(skip: 0, limit: 10, order: {}, where: {{owner: {}, state: \"active\", "
        "unmatched_amount: {{ne: 0}}, expire_on: {{lte: {}}}}}) {{ {} }} }}",
        kNewestFirst, quoted(account), quoted(cutoff), kBillSelection);
}

std::string pool_token_actions(std::string_view account) {
    // Unlike tokens_action_where, each branch wants the account on both sides, from and to; the
    // outer or only joins the two contract actions.
    auto a = quoted(account);
    return fmt::format(
        "{{ find_tokens_action(skip: 0, limit: 10, order: \"-createdAt,id\", where: {{or: ["
        "{{and: [{{and: [{{account_from_id: {0}}}, {{account_to_id: {0}}}]}}, "
        "{{contract_action: {{in: [\"quv.token/increase\"]}}}}]}}, "
        "{{and: [{{and: [{{account_from_id: {0}}}, {{account_to_id: {0}}}]}}, "
        "{{contract_action: {{in: [\"quv.token/redeemrec\"]}}}}]}}]}}) "
        "{{ account_from {{ id }} contract_action action {{ rawData }} id createdAt }} }}",
        a);
}

std::string bill_incentives(int64_t bill_id) {
    return fmt::format(
        "{{ find_bill(where: {{id: {}}}) {{ id action(where: {{contract_action: \"quv.token/incentiverec\"}}) "
        "{{ rawData }} }} }}",
        bill_id);
}

std::string bills_with_creating_action(std::string_view account, int64_t limit) {
    // limit applies to the bills; the nested where picks the quv.token/bill action under each one.
    return fmt::format(
        "{{ find_bill(skip: 0, limit: {}, order: {}, where: {{owner: {}}}) {{ id action(where: {{contract_action: "
        "\"quv.token/bill\"}}) {{ rawData }} }} }}",
        limit, kNewestFirst, quoted(account));
}

}  // namespace jox::chain::graphql
