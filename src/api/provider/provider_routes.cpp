/*
 * Ties request methods and paths under `minerProvider` to member functions of the group's areas
 * and gives them to the router. provider_routes builds the rows as plain data; register_routes
 * adds one handler object and the login check and passes everything to web::add_routes. A path,
 * its access and its lane are thus decided together in one row, apart from the handler's body.
 */
#include "api/provider/provider_routes.hpp"

#include <memory>

namespace jox::api::provider {

std::vector<web::RouteRow<ProviderMiner>> provider_routes() {
    using enum web::Access;
    // Method and path together identify a route: POST `bill` goes to ProviderBills and GET `bill`
    // to ProviderBillViews, while `get_bill` is a second path to that same reader. Access is set
    // row by row, because POST does not imply a login: `get_bill_search` is an open POST. A row
    // that names no lane takes the default of RouteRow.
    return {
        {"POST", "bill", login, &ProviderBills::bill, web::Lane::slow},
        {"GET", "bill", open, &ProviderBillViews::get_bills, web::Lane::slow},
        {"GET", "get_bill", open, &ProviderBillViews::get_bills, web::Lane::slow},
        {"POST", "get_unbill", open, &ProviderBillViews::get_un_bills, web::Lane::slow},
        {"POST", "stake", login, &ProviderTokens::stake, web::Lane::slow},
        {"GET", "stake", open, &ProviderTokens::get_stakes},
        {"POST", "mint", login, &ProviderTokens::mint, web::Lane::slow},
        {"GET", "mint", open, &ProviderTokens::get_mint},
        {"POST", "claim", login, &ProviderTokens::claim, web::Lane::slow},
        {"GET", "claim", open, &ProviderTokens::get_claims},
        {"POST", "stakeRate", login, &ProviderTokens::stake_rate, web::Lane::slow},
        {"POST", "unBill", login, &ProviderBills::un_bill, web::Lane::slow},
        {"GET", "get_purchased_order", open, &ProviderOrderViews::get_purchased_order, web::Lane::slow},
        {"GET", "get_selling_order", open, &ProviderOrderViews::get_selling_order, web::Lane::slow},
        {"POST", "get_selling_order_search", open, &ProviderOrderViews::get_selling_order_search},
        {"GET", "stake_maker", open, &ProviderTokens::get_stake_maker},
        {"POST", "stake_maker", login, &ProviderTokens::set_stake_maker, web::Lane::slow},
        {"POST", "get_stake_token", open, &ProviderTokens::get_stake_token, web::Lane::slow},
        {"POST", "get_stake_pst", open, &ProviderTokens::get_stake_pst, web::Lane::slow},
        {"POST", "recharge_pst", login, &ProviderTokens::recharge_pst, web::Lane::slow},
        {"GET", "get_maximum_pst", open, &ProviderTokens::get_maximum_pst, web::Lane::slow},
        {"POST", "burn", login, &ProviderTokens::burn, web::Lane::slow},
        {"GET", "burn", open, &ProviderTokens::get_burn},
        {"GET", "get_selling_order/:id", open, &ProviderOrderViews::get_selling_order_by_id},
        {"GET", "get_bill/:id", open, &ProviderBillViews::get_bill_by_id},
        {"POST", "get_bill_search", open, &ProviderBillViews::get_bill_search},
        {"GET", "get_challenge/:id", open, &ProviderOrderViews::get_ans_challenge_by_order_id},
        {"GET", "get_arbitration/:id", open, &ProviderOrderViews::get_arbitration_by_order_id},
        {"GET", "get_merkle/:id", open, &ProviderOrderViews::get_merkle_by_order_id},
        {"GET", "get_bill_user_challenge_failed/:id", open, &ProviderBillViews::get_bill_failed_challenge},
    };
}

void register_routes(web::RouterGroup& api, const service::Services& services) {
    // One handler object serves the whole table, owned through the shared pointer. The order views
    // keep a reference to the group's services, so this object must outlive the requests that use
    // it.
    web::add_routes(api, "minerProvider", std::make_shared<ProviderMiner>(services), provider_routes(),
                    services.login_check);
}

}  // namespace jox::api::provider
