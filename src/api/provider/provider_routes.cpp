#include "api/provider/provider_routes.hpp"

#include <memory>

namespace jox::api::provider {

std::vector<web::RouteRow<ProviderMiner>> provider_routes() {
    using enum web::Access;
    return {
        {"POST", "bill", login, &ProviderMiner::bill, web::Lane::slow},
        {"GET", "bill", open, &ProviderMiner::get_bills, web::Lane::slow},
        {"GET", "get_bill", open, &ProviderMiner::get_bills, web::Lane::slow},
        {"POST", "get_unbill", open, &ProviderMiner::get_un_bills, web::Lane::slow},
        {"POST", "stake", login, &ProviderMiner::stake, web::Lane::slow},
        {"GET", "stake", open, &ProviderMiner::get_stakes},
        {"POST", "mint", login, &ProviderMiner::mint, web::Lane::slow},
        {"GET", "mint", open, &ProviderMiner::get_mint},
        {"POST", "claim", login, &ProviderMiner::claim, web::Lane::slow},
        {"GET", "claim", open, &ProviderMiner::get_claims},
        {"POST", "stakeRate", login, &ProviderMiner::stake_rate, web::Lane::slow},
        {"POST", "unBill", login, &ProviderMiner::un_bill, web::Lane::slow},
        {"GET", "get_purchased_order", open, &ProviderMiner::get_purchased_order, web::Lane::slow},
        {"GET", "get_selling_order", open, &ProviderMiner::get_selling_order, web::Lane::slow},
        {"POST", "get_selling_order_search", open, &ProviderMiner::get_selling_order_search},
        {"GET", "stake_maker", open, &ProviderMiner::get_stake_maker},
        {"POST", "stake_maker", login, &ProviderMiner::set_stake_maker, web::Lane::slow},
        {"POST", "get_stake_token", open, &ProviderMiner::get_stake_token, web::Lane::slow},
        {"POST", "get_stake_pst", open, &ProviderMiner::get_stake_pst, web::Lane::slow},
        {"POST", "recharge_pst", login, &ProviderMiner::recharge_pst, web::Lane::slow},
        {"GET", "get_maximum_pst", open, &ProviderMiner::get_maximum_pst, web::Lane::slow},
        {"POST", "burn", login, &ProviderMiner::burn, web::Lane::slow},
        {"GET", "burn", open, &ProviderMiner::get_burn},
        {"GET", "get_selling_order/:id", open, &ProviderMiner::get_selling_order_by_id},
        {"GET", "get_bill/:id", open, &ProviderMiner::get_bill_by_id},
        {"POST", "get_bill_search", open, &ProviderMiner::get_bill_search},
        {"GET", "get_challenge/:id", open, &ProviderMiner::get_ans_challenge_by_order_id},
        {"GET", "get_arbitration/:id", open, &ProviderMiner::get_arbitration_by_order_id},
        {"GET", "get_merkle/:id", open, &ProviderMiner::get_merkle_by_order_id},
        {"GET", "get_bill_user_challenge_failed/:id", open, &ProviderMiner::get_bill_failed_challenge},
    };
}

void register_routes(web::RouterGroup& api, const service::Services& services) {
    web::add_routes(api, "minerProvider", std::make_shared<ProviderMiner>(services), provider_routes(),
                    services.login_check);
}

}  // namespace jox::api::provider
