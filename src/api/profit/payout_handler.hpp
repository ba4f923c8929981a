/*
 * Holds the payout endpoints' state: the shared services and a payout service on their database.
 */
#pragma once
// PayoutHandler: the miners' payouts, listed and summed.
#include "api/profit/profit_requests.hpp"
#include "profit/payout_service.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::profit {

class PayoutHandler {
public:
    explicit PayoutHandler(service::Services services) : services_(std::move(services)), svc_(services_.db()) {}

    web::Answer list_payout(const ListPayoutReq& req);
    web::Answer sum_payout(const ListPayoutReq& req);

protected:
    // Declared before svc_ because svc_ is initialised from this member, not from the moved-from
    // parameter.
    service::Services services_;
    jox::profit::PayoutService svc_;
};

}  // namespace jox::api::profit
