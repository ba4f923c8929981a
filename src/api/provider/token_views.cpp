// The lists and calculators of ProviderTokens.
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "api/market/chain_reads.hpp"
#include "api/provider/provider_store.hpp"
#include "api/provider/token_math.hpp"
#include "api/provider/token_ops.hpp"
#include "api/provider/token_pushes.hpp"
#include "db/json.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "web/paging.hpp"

namespace jox::api::provider {
namespace {

template <class Row>
web::Answer list_answer(const Result<std::vector<Row>>& rows, const char* failure) {
    if (!rows) return web::fail_logged(failure, rows.error());
    return web::ok(db::to_json(*rows));
}

// Mint and burn share this body through a pointer to the store's page method. The page texts go to
// the store as received and again into the answer, so the paging reported matches the paging asked
// for.
template <class Row>
web::Answer page_answer(web::Context& ctx, ProviderStore store,
                        TablePage<Row> (ProviderStore::*read)(std::string_view, std::string_view),
                        const char* count_failure, const char* read_failure) {
    const web::PageTexts texts = web::page_texts(ctx);
    auto page = (store.*read)(texts.page_number, texts.page_size);
    // A failed count is only logged and the page is still served with total 0, while failed rows
    // end the request with an error. A total of 0 beside a non-empty list therefore means that the
    // count failed.
    int64_t total = 0;
    if (page.total) total = *page.total;
    else log::error(fmt::format("{}{}", count_failure, page.total.message()));
    if (!page.rows) return web::fail_logged(read_failure, page.rows.error());
    return web::ok(web::paged_answer(total, texts, db::to_json(*page.rows)));
}

// A calculator's answer; a result beyond the doubles' range answers 400 rather than null.
web::Answer asset_answer(const Decimal& value) {
    const double asset = value.to_double();
    // The decimal may be larger than a double can hold, in which case the conversion gives
    // infinity, which JSON cannot express as a number.
    if (!std::isfinite(asset)) return web::fail("asset is out of range");
    return web::ok(Json{{"asset", asset}});
}

// A summed figure cast to a whole number: its fraction is cut (5.3 -> 5).
Decimal whole_part(const Decimal& sum) { return sum.round(0, Rounding::down).value(); }

}  // namespace

web::Answer ProviderTokens::get_stakes(web::Context&) {
    return list_answer(store().stake_rows_of_type(kStakeTypeStake), "Stake query failed");
}

web::Answer ProviderTokens::get_claims(web::Context&) {
    return list_answer(store().stake_rows_of_type(kStakeTypeClaim), "Claim query failed");
}

web::Answer ProviderTokens::get_stake_maker(web::Context&) {
    return list_answer(store().stake_maker_rows(), "StakeMarkerEntity query failed");
}

web::Answer ProviderTokens::get_mint(web::Context& ctx) {
    return page_answer(ctx, store(), &ProviderStore::mint_page, "Query mint number failed", "Mint query failed");
}

web::Answer ProviderTokens::get_burn(web::Context& ctx) {
    return page_answer(ctx, store(), &ProviderStore::burn_page, "Query burn number failed", "burnEntity query failed");
}

// Here item.asset is a PST amount and the answer is the stake it needs; get_stake_pst takes the
// same item type but reads asset as a stake and answers PST.
web::Answer ProviderTokens::get_stake_token(const GetStakeTokenItem& item) {
    auto pst = Decimal::from_double(item.asset);
    // NaN and infinity have no decimal form, so they are refused before the account is read.
    if (!pst) return web::fail("asset must be a finite number");
    auto account = services_.account();
    // This reader prints why the configuration could not be read and then passes the same error
    // on, so the rate is still settled by pool_stake_rate. The calculator below uses the overload
    // without this extra line.
    const int64_t rate = pool_stake_rate(services_, *account, [this]() -> Result<proto::ZConfig> {
        auto config = services_.read_config();
        if (!config) {
            log::print_line(fmt::format("stakeRate error is {}", config.message()));
        }
        return config;
    });
    auto quv = stake_for_pst(*pst, benchmark_price(services_, *account), rate);
    if (!quv) return web::fail(quv.message());
    return asset_answer(*quv);
}

web::Answer ProviderTokens::get_stake_pst(const GetStakeTokenItem& item) {
    auto quv = Decimal::from_double(item.asset);
    if (!quv) return web::fail("asset must be a finite number");
    auto account = services_.account();
    // Price and rate come from the same account object, as in get_stake_token, so the two
    // calculators work from the same inputs.
    auto pst = pst_for_stake(*quv, benchmark_price(services_, *account), pool_stake_rate(services_, *account));
    if (!pst) return web::fail(pst.message());
    return asset_answer(*pst);
}

web::Answer ProviderTokens::get_maximum_pst(web::Context&) {
    auto figures = store().space_figures();
    if (!figures) return web::fail_logged("Maximum PST query failed", figures.error());
    // Each sum is cut before the subtraction, and the order matters: total 10.9, matched 3.6 and
    // unmatched 2.7 give 10 - (3 + 2) = 5, whereas cutting only the final difference of 4.6 would
    // give 4.
    Decimal free = whole_part(figures->total_space) - (whole_part(figures->matched) + whole_part(figures->unmatched));
    // Bills can add up to more than the live miners' space, for instance 5 - (4 + 3) = -2; the
    // answer is then 0 rather than a negative amount.
    if (free.sign() < 0) free = Decimal();
    return web::ok(Json{{"asset", free.to_double()}});
}

web::Answer ProviderTokens::get_token_action(web::Context&) {
    auto account = services_.account();
    // There is no failure branch here: whatever read_or_empty returns is sent under "data" with an
    // ok answer.
    auto ids = market::read_or_empty([&] { return account->get_token_action(); }, services_.pause);
    return web::ok(Json{{"data", ids}});
}

}  // namespace jox::api::provider
