#pragma once
// The route group `minerProvider`.
#include <vector>

#include "api/provider/bill_views.hpp"
#include "api/provider/bill_write.hpp"
#include "api/provider/order_views.hpp"
#include "api/provider/token_ops.hpp"
#include "service/services.hpp"
#include "web/route_table.hpp"

namespace jox::api::provider {

// The handlers of the group: its areas over one copy of the service's dependencies.
using ProviderMiner =
    web::AreaGroup<service::Services, ProviderBills, ProviderTokens, ProviderBillViews, ProviderOrderViews>;

// The group's routes in registration order.
std::vector<web::RouteRow<ProviderMiner>> provider_routes();

void register_routes(web::RouterGroup& api, const service::Services& services);

}  // namespace jox::api::provider
