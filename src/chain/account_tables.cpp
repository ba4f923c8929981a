// Reads of the token contract's tables and the account lookup.
#include "chain/account_info.hpp"
#include "chain/fault_guard.hpp"
#include "chain/table_rows.hpp"
#include "frame/json.hpp"
#include "frame/number_text.hpp"

namespace jox::chain {
namespace {

// Cuts at each single blank and merges nothing: "12.5000 QUV" gives "12.5000" and "QUV", two
// blanks in a row give an empty piece between them, and an empty text gives one empty piece, so
// the result always holds at least one. The pieces are views into the caller's text and must not
// outlive it.
std::vector<std::string_view> split_at_blanks(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        auto blank = text.find(' ', start);
        // With no blank left, npos as the length takes the rest of the text. After a trailing
        // blank, start equals the text's size, which substr still accepts and answers with an
        // empty piece.
        pieces.push_back(text.substr(start, blank == std::string_view::npos ? blank : blank - start));
        if (blank == std::string_view::npos) return pieces;
        start = blank + 1;
    }
}

}  // namespace

Result<std::vector<Quantity>> AccountInfo::get_balance() const {
    using List = std::vector<Quantity>;
    // A failed table read or decode comes back as an error, while an empty object or a thrown
    // fault ends as an empty list without one. An empty list therefore does not prove that the
    // account holds nothing.
    return guarded<List>("GetBalance", FaultLog::structured, !empty(), [&]() -> Result<List> {
        auto rows = api->get_table_rows({key.account, "accounts", "", "", false});
        if (!rows) return rows.error();
        auto decoded = decode_account_rows(*rows);
        if (!decoded) return decoded.error();
        List balances;
        for (const auto& row : *decoded) {
            auto pieces = split_at_blanks(row.balance.quantity);
            if (pieces.size() < 2) {
                // The balances converted so far stand; the fault is logged, not returned.
                log_fault("GetBalance", FaultLog::structured,
                          "balance text without a blank: \"" + row.balance.quantity + "\"");
                return balances;
            }
            // The number comes first in the text and the symbol second, so "12.5000 QUV" becomes
            // symbol "QUV" with amount 12.5. The symbol is copied because the piece only points
            // into the decoded row, which is gone once the call returns.
            balances.push_back(Quantity{std::string(pieces[1]), frame::number_or_zero(pieces[0])});
        }
        return balances;
    });
}

Result<std::vector<MakerRespItem>> AccountInfo::get_quv_maker() const {
    using List = std::vector<MakerRespItem>;
    return guarded<List>("GetQUVMaker", FaultLog::structured, !empty(), [&]() -> Result<List> {
        // The pool account is given as both bounds, which narrows the read to that account's own
        // entry.
        auto rows = api->get_table_rows({std::string(kTokenContract), "quvmaker", key.account, key.account, false});
        if (!rows) return rows.error();
        return decode_maker_rows(*rows);
    });
}

Result<std::vector<BmRateItem>> AccountInfo::get_bm_rate() const {
    using List = std::vector<BmRateItem>;
    return guarded<List>("GetBmRate", FaultLog::structured, !empty(), [&]() -> Result<List> {
        auto rows = api->get_table_rows({std::string(kTokenContract), "quvconfig", "bmrate", "bmrate", false});
        if (!rows) return rows.error();
        return decode_bmrate_rows(*rows);
    });
}

Result<double> AccountInfo::get_bc_price() const {
    return guarded<double>("GetBcPrice", FaultLog::structured, !empty(), [&]() -> Result<double> {
        auto rows = api->get_table_rows({std::string(kTokenContract), "bcprice", "", "", false});
        if (!rows) return rows.error();
        auto prices = decode_price_rows(*rows);
        if (!prices) return prices.error();
        // Stays 0 when the table has no rows, so a price of 0 can mean that none was found.
        double price = 0;
        for (const auto& row : *prices) price = frame::number_or_zero(row.benchmark_price);  // the last row wins
        return price;
    });
}

Result<std::vector<InterMakerRespItem>> AccountInfo::get_inner_marker() const {
    using List = std::vector<InterMakerRespItem>;
    return guarded<List>("GetInnerMarker", FaultLog::structured, !empty(), [&]() -> Result<List> {
        auto rows = api->get_table_rows({std::string(kTokenContract), "innermarker", "", "", false});
        if (!rows) return rows.error();
        return decode_inner_marker_rows(*rows);
    });
}

Result<std::vector<OrderChallenge>> AccountInfo::get_challenge(std::string_view order_id) const {
    using List = std::vector<OrderChallenge>;
    return guarded<List>("GetChallenge", FaultLog::structured, !empty(), [&]() -> Result<List> {
        // One order id serves as both the lower and the upper bound, so only the challenges under
        // that id are asked for.
        std::string bound(order_id);
        auto rows = api->get_table_rows({std::string(kTokenContract), "quchallenge", bound, bound, true});
        if (!rows) return rows.error();
        return decode_challenge_rows(*rows);
    });
}

Result<OrderAccount> AccountInfo::get_order_account(std::string_view order_user_id) const {
    // The request goes over HTTP to the gateway and not through api, yet it still needs a loaded
    // pool account: on an empty object the guard answers an empty record, which says nothing about
    // the account asked for.
    return guarded<OrderAccount>("GetOrderAccount", FaultLog::structured, !empty(), [&]() -> Result<OrderAccount> {
        SortedJson body{{"account_name", order_user_id}};
        auto answer = server.http_cli(server.gateway_cli.info_api + "/get_account",
                                      PostRequest{"application/json", body.dump()});
        if (!answer) return answer.error();
        // Parsing with exceptions turned off yields a discarded value for malformed text. A thrown
        // parse error would count as a fault and end as an empty record, whereas the check below
        // lets the caller see a real error.
        auto json = SortedJson::parse(*answer, nullptr, false);
        if (json.is_discarded()) return make_error("account lookup: the answer is not JSON");
        return decode_order_account(json);
    });
}

}  // namespace jox::chain
