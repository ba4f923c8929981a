#pragma once
// The chain-account object: the pool account's one way to the chain node, the account lookup and the
// history indexer. It never changes after it is built; a key upload replaces the shared object whole,
// and calls under way finish on the object they started with.
//
// Every method follows one fault convention: when the object is empty (no pool account loaded) or a
// fault happens inside, it logs "service matchstring recover(<Method>) error : ..." and answers its
// empty result with no error. Callers test the empty results.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chain/chain_types.hpp"
#include "chain/indexer_records.hpp"
#include "chain/node_client.hpp"
#include "chain/search_post.hpp"
#include "frame/decimal.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"

namespace jox::chain {

// What a call that needs the pool account answers while none is loaded.
inline constexpr std::string_view kNoPoolAccount = "no pool account is loaded";

// The pool account's key: only its account is kept here; the private key lives in the signer of `api`.
struct KeyRef {
    std::string account;
};

// The gateway's endpoints that the object uses.
struct GatewayClient {
    std::string search_api;  // history indexer (GraphQL)
    std::string info_api;    // account lookup base ("<InfoApi>/get_account")
};

// What the object takes from the chain synchronisation server.
struct ServerLink {
    HttpPost http_cli;
    GatewayClient gateway_cli;
};

class AccountInfo {
public:
    AccountInfo() = default;  // the empty object: no pool account loaded
    AccountInfo(std::string account, std::shared_ptr<const NodeClient> api, ServerLink server, std::string memo_host,
                Clock now = system_now);

    bool empty() const { return api == nullptr; }

    // Pushed actions: each answers the transaction id.
    Result<std::string> get_claim_order(uint64_t order_id) const;
    Result<std::string> order(std::string_view owner, std::string_view bill_id, std::string_view epoch,
                              std::string_view pst, std::string_view all_token) const;
    Result<std::string> increase(std::string_view asset) const;
    Result<std::string> mint(std::string_view asset) const;
    Result<std::string> redemption(double rate) const;
    Result<std::string> get_incentive(std::string_view bill_id) const;
    Result<std::string> un_bill(std::string_view bill_id) const;
    Result<BillPush> bill(std::string_view quantity_num, double price, int64_t expire_on, double deposit_ratio,
                          std::string_view memo) const;
    Result<std::string> set_stake_maker(std::string_view self_benchmark_stake_rate) const;
    Result<std::string> add_merkle(int64_t order_id, std::string_view merkle_root, int64_t data_block_count) const;
    Result<std::string> ans_challenge(uint64_t order_id, std::string_view reply_hash) const;
    Result<std::string> arbitration(int64_t order_id, std::string_view src_data,
                                    const std::vector<std::string>& cut_merkle) const;
    Result<std::string> burn(std::string_view asset) const;
    // Sends again, as it was signed, a push of this object whose fate was unknown (NodeClient::resend):
    // the transaction id once it is known to have gone through; NodeFault::answer_lost while its fate
    // stays unknown; NodeFault::expired once the transaction is no longer held (only the chain can tell).
    Result<std::string> resend_push(const std::string& transaction_id) const;

    // Table reads of the token contract and the account lookup.
    Result<std::vector<Quantity>> get_balance() const;
    Result<std::vector<MakerRespItem>> get_quv_maker() const;
    Result<std::vector<BmRateItem>> get_bm_rate() const;
    Result<double> get_bc_price() const;
    Result<std::vector<InterMakerRespItem>> get_inner_marker() const;
    Result<std::vector<OrderChallenge>> get_challenge(std::string_view order_id) const;
    Result<OrderAccount> get_order_account(std::string_view order_user_id) const;

    // History-indexer queries.
    Result<int64_t> get_asset_account_count() const;
    Result<std::vector<indexer::FindTokensAction>> get_asset_account(int64_t limit, int64_t skip) const;
    Result<std::vector<indexer::FindOrder>> get_orders_info() const;
    Result<std::vector<indexer::FindSellingOrder>> get_selling_orders_info() const;
    Result<std::vector<indexer::FindBill>> get_bill_ids() const;
    Result<std::vector<indexer::FindBill>> get_un_bill_ids() const;
    Result<std::vector<uint64_t>> get_token_action() const;
    Result<Decimal> get_token_record_amount(int64_t bill_id) const;
    Result<std::vector<SortedJson>> get_token_record_amount_detail(int64_t bill_id) const;

    std::string account_name;
    KeyRef key;
    std::shared_ptr<const NodeClient> api;
    ServerLink server;

private:
    // A push whose fate stayed unknown is a NodeFault::answer_lost error naming its transaction.
    Result<PushedTransaction> push(std::string_view action, const Json& args, std::string_view actor) const;
    // The same, answering a lost push as its outcome.
    Result<PushedTransaction> push_keeping_lost(std::string_view action, const Json& args,
                                                std::string_view actor) const;
    // The id of the bill that a transaction created, found on the history indexer by the transaction's id
    // in the records of the bills' creating actions.
    Result<int64_t> find_pushed_bill(const std::string& transaction_id) const;
    Result<std::string> push_as_pool(std::string_view action, const Json& args) const;
    Result<SortedJson> query_indexer(std::string_view field, const std::string& query) const;

    std::string memo_host_;
    Clock now_ = system_now;
};

}  // namespace jox::chain
