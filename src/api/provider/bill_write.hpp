#pragma once
// ProviderBills: publishing a bill of the pool on the chain market and withdrawing it.
#include <cstdint>
#include <string>
#include <string_view>

#include "service/services.hpp"
#include "web/answer.hpp"
#include "web/bind.hpp"

namespace jox::api::provider {

// Body of POST bill.
struct BillItem {
    static constexpr std::string_view kBindFailure = "create Bill parameter error";
    std::string asset;  // whole PST units, decimal digits
    double price = 0;
    int64_t expire_on = 0;  // term in weeks
    double deposit_ratio = 0;

    static auto binding() {
        return web::fields(web::field("asset", &BillItem::asset), web::field("price", &BillItem::price),
                           web::field("expire_on", &BillItem::expire_on),
                           web::field("deposit_ratio", &BillItem::deposit_ratio));
    }
};

// Body of POST unBill.
struct UnBillItem {
    std::string bill_id;

    static auto binding() { return web::fields(web::field("bill_id", &UnBillItem::bill_id)); }
};

class ProviderBills {
public:
    // `services` belongs to the group and outlives this area.
    explicit ProviderBills(const service::Services& services) : services_(services) {}

    web::Answer bill(const BillItem& item);
    web::Answer un_bill(const UnBillItem& item, web::Context& ctx);

private:
    const service::Services& services_;

private:
    Result<std::string> pool_peer_id() const;
};

}  // namespace jox::api::provider
