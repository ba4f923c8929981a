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

#include <nlohmann/json.hpp>

#include "chain/chain_types.hpp"
#include "chain/indexer_records.hpp"
#include "chain/node_client.hpp"
#include "chain/search_post.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"

namespace jox::chain {

// The pool account's key: only its account is kept here; the private key lives in the signer of `Api`.
struct KeyRef {
    std::string Account;
};

// The gateway's endpoints that the object uses.
struct GatewayClient {
    std::string SearchApi;  // history indexer (GraphQL)
    std::string InfoApi;    // account lookup base ("<InfoApi>/get_account")
};

// What the object takes from the chain synchronisation server.
struct ServerLink {
    HttpPost HttpCli;
    GatewayClient GatewayCli;
};

class AccountInfo {
public:
    AccountInfo() = default;  // the empty object: no pool account loaded
    AccountInfo(std::string account, std::shared_ptr<const NodeClient> api, ServerLink server, std::string memo_host,
                Clock now = system_now);

    bool empty() const { return Api == nullptr; }

    // Pushed actions: each answers the transaction id.
    Result<std::string> GetClaimOrder(uint64_t orderId) const;
    Result<std::string> Order(std::string_view owner, std::string_view billId, std::string_view epoch,
                              std::string_view pst, std::string_view allToken) const;
    Result<std::string> Increase(std::string_view asset) const;
    Result<std::string> Mint(std::string_view asset) const;
    Result<std::string> Redemption(double rate) const;
    Result<std::string> GetIncentive(std::string_view billId) const;
    Result<std::string> UnBill(std::string_view billId) const;
    Result<BillPush> Bill(std::string_view quantityNum, double price, int64_t expireOn, double depositRatio,
                          std::string_view memo) const;
    Result<std::string> SetStakeMaker(std::string_view selfBenchmarkStakeRate) const;
    Result<std::string> AddMerkle(int64_t orderId, std::string_view merkleRoot, int64_t dataBlockCount) const;
    Result<std::string> AnsChallenge(uint64_t orderId, std::string_view replyHash) const;
    Result<std::string> Arbitration(int64_t orderId, std::string_view srcData,
                                    const std::vector<std::string>& cutMerkle) const;
    Result<std::string> Burn(std::string_view asset) const;

    // Table reads of the token contract and the account lookup.
    Result<std::vector<Quantity>> GetBalance() const;
    Result<std::vector<MakerRespItem>> GetQUVMaker() const;
    Result<std::vector<BmRateItem>> GetBmRate() const;
    Result<double> GetBcPrice() const;
    Result<std::vector<InterMakerRespItem>> GetInnerMarker() const;
    Result<std::vector<OrderChallenge>> GetChallenge(std::string_view orderId) const;
    Result<OrderAccount> GetOrderAccount(std::string_view OrderUserId) const;

    // History-indexer queries.
    Result<int64_t> GetAssetAccountCount() const;
    Result<std::vector<indexer::FindTokensAction>> GetAssetAccount(int64_t limit, int64_t skip) const;
    Result<std::vector<indexer::FindOrder>> GetOrdersInfo() const;
    Result<std::vector<indexer::FindSellingOrder>> GetSellingOrdersInfo() const;
    Result<std::vector<indexer::FindBill>> GetBillIDs() const;
    Result<std::vector<indexer::FindBill>> GetUnBillIDs() const;
    Result<std::vector<uint64_t>> GetTokenAction() const;
    Result<Decimal> GetTokenRecordAmount(int64_t billId) const;
    Result<std::vector<nlohmann::json>> GetTokenRecordAmountDetail(int64_t billId) const;

    std::string AccountName;
    KeyRef Key;
    std::shared_ptr<const NodeClient> Api;
    ServerLink server;

private:
    Result<PushedTransaction> push(std::string_view action, const nlohmann::ordered_json& args,
                                   std::string_view actor) const;
    Result<std::string> push_as_pool(std::string_view action, const nlohmann::ordered_json& args) const;
    Result<nlohmann::json> query_indexer(std::string_view field, const std::string& query) const;

    std::string memo_host_;
    Clock now_ = system_now;
};

// The process's current chain-account object; never null (the empty object until a key is loaded).
std::shared_ptr<const AccountInfo> current_account();
// Replaces the object whole (chain start-up); null puts the empty object back.
void replace_account(std::shared_ptr<const AccountInfo> account);

}  // namespace jox::chain
