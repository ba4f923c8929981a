#pragma once
// The query records of the profit routes: filters, a time range or stamp given as RFC 3339 with a zone,
// and the page.
#include <cstdint>
#include <string>

#include "frame/json.hpp"
#include "profit/store_tables.hpp"
#include "profit/zoned_time.hpp"
#include "web/bind.hpp"

namespace jox::web {

template <>
struct FieldCodec<profit::ZonedTime> : FieldCodecDefaults<profit::ZonedTime> {
    static constexpr std::string_view kind = "an RFC 3339 time with a zone";
    static bool from_text(std::string_view text, profit::ZonedTime& out) {
        auto parsed = profit::parse_zoned_time(text);
        if (parsed) out = *parsed;
        return parsed.ok();
    }
    static bool from_json(const Json& value, profit::ZonedTime& out) {
        return value.is_string() && from_text(value.get<std::string>(), out);
    }
    static bool is_zero(const profit::ZonedTime& value) { return value.is_zero(); }
};

}  // namespace jox::web

namespace jox::api::profit {

inline constexpr int64_t kDefaultPageSize = 20;
inline constexpr int64_t kMaxPageSize = 100;

// The page asked for, corrected: a size of 0 or less is 20, above 100 is 100; a page of 0 or less is 1.
struct PageInfo {
    int64_t page_number = 0;
    int64_t page_size = 0;

    int64_t get_limit();
    // (page - 1) x the corrected size; a page too far to count reads past every row.
    int64_t get_offset();
};

struct ListIncomeReq {
    static constexpr bool kQueryRecord = true;  // read from the query string
    static constexpr bool kLogBindFailure = true;
    int64_t id = 0;
    int64_t bill_id = 0;
    int64_t order_id = 0;
    std::string trx_id;
    std::string type;
    jox::profit::ZonedTime time_from;
    jox::profit::ZonedTime time_to;
    int64_t page_number = 0;
    int64_t page_size = 0;

    jox::profit::Income get_model() const;
    PageInfo page() const { return {page_number, page_size}; }

    static auto binding() {
        return web::fields(web::field("id", &ListIncomeReq::id), web::field("billId", &ListIncomeReq::bill_id),
                           web::field("orderId", &ListIncomeReq::order_id), web::field("trxId", &ListIncomeReq::trx_id),
                           web::field("type", &ListIncomeReq::type), web::field("timeFrom", &ListIncomeReq::time_from),
                           web::field("timeTo", &ListIncomeReq::time_to),
                           web::field("pageNumber", &ListIncomeReq::page_number),
                           web::field("pageSize", &ListIncomeReq::page_size));
    }
};

struct ListPayoutReq {
    static constexpr bool kQueryRecord = true;  // read from the query string
    static constexpr bool kLogBindFailure = true;
    int64_t id = 0;
    int64_t bill_id = 0;
    int64_t order_id = 0;
    int64_t user_id = 0;
    jox::profit::ZonedTime time_from;
    jox::profit::ZonedTime time_to;
    int64_t page_number = 0;
    int64_t page_size = 0;

    jox::profit::Payout get_model() const;
    PageInfo page() const { return {page_number, page_size}; }

    static auto binding() {
        return web::fields(
            web::field("id", &ListPayoutReq::id), web::field("billId", &ListPayoutReq::bill_id),
            web::field("orderId", &ListPayoutReq::order_id), web::field("userId", &ListPayoutReq::user_id),
            web::field("timeFrom", &ListPayoutReq::time_from), web::field("timeTo", &ListPayoutReq::time_to),
            web::field("pageNumber", &ListPayoutReq::page_number), web::field("pageSize", &ListPayoutReq::page_size));
    }
};

struct SumIncomeGroupReq {
    static constexpr bool kQueryRecord = true;  // read from the query string
    static constexpr bool kLogBindFailure = true;
    int64_t id = 0;
    int64_t bill_id = 0;
    int64_t order_id = 0;
    std::string trx_id;
    std::string type;
    jox::profit::ZonedTime time_stamp;
    std::string group_type;

    jox::profit::Income get_model() const;

    static auto binding() {
        return web::fields(
            web::field("id", &SumIncomeGroupReq::id), web::field("billId", &SumIncomeGroupReq::bill_id),
            web::field("orderId", &SumIncomeGroupReq::order_id), web::field("trxId", &SumIncomeGroupReq::trx_id),
            web::field("type", &SumIncomeGroupReq::type), web::field("timeFrom", &SumIncomeGroupReq::ignored_from),
            web::field("timeTo", &SumIncomeGroupReq::ignored_to),
            web::field("pageNumber", &SumIncomeGroupReq::ignored_page),
            web::field("pageSize", &SumIncomeGroupReq::ignored_page),
            web::field("timeStamp", &SumIncomeGroupReq::time_stamp),
            web::field("groupType", &SumIncomeGroupReq::group_type));
    }

    // Bound (a text that does not read is refused as on the list) and not used.
    jox::profit::ZonedTime ignored_from;
    jox::profit::ZonedTime ignored_to;
    int64_t ignored_page = 0;
};

}  // namespace jox::api::profit
