#pragma once
// The search over the pool's bills shared by the active and the withdrawn bill lists: four ways of
// selection, then the figures of every bill found, each figure read for all of them at once.
#include <cstdint>
#include <string>
#include <vector>

#include "api/provider/bill_item.hpp"
#include "db/time.hpp"
#include "service/services.hpp"
#include "web/paging.hpp"

namespace jox::api::provider {

enum class BillSearchKind {
    active,     // bill_state 0; the stored file figures are read with the bill
    withdrawn,  // bill_state 1; every answer counts in user_challenge_count
};

struct BillSearchResult {
    int64_t total = 0;
    std::vector<GetBillItem> items;
};

BillSearchResult search_bills(const service::Services& services, const GetBillSearchItem& search,
                              const web::PageTexts& page, BillSearchKind kind);

// A filter date as the start-up log shows it: "2024-01-02 00:00:00 +0000 UTC".
std::string logged_date(const db::Timestamp& t);

}  // namespace jox::api::provider
