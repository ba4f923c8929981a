#pragma once
// The steps every token push shares: the amount checks before the push, the push's transaction id
// (an empty id is a failure), and the row written after it.
#include <functional>
#include <string>
#include <string_view>

#include "api/provider/token_math.hpp"
#include "chain/account_info.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::provider {

using chain::kNoPoolAccount;
inline constexpr std::string_view kAccuracyExceeded = "Exceeds the limitation of accuracy/Exceeds decimal limit";

// A plain amount text within the token's precision; the error (invalid_input) is the answer's message.
Result<Decimal> checked_amount(std::string_view text, TokenPrecision token);

// The transaction id of a push; the chain client's error, or an error when the id is empty.
Result<std::string> transaction_of(Result<std::string> pushed);

// The same, refusing 0.
Result<Decimal> checked_positive_amount(std::string_view text, TokenPrecision token);

// Writes the row of a push that went through, once more when the first write fails (the push itself is
// never sent again). A non-empty `retry_note` is logged with the first failure's error.
Status write_pushed_row(const std::function<Status()>& write_row, std::string_view retry_note = {});

// Writes the row of a push that went through (write_pushed_row); when both writes fail the answer is `message` followed
// by the transaction id and the earlier pushes of the operation (market::pushed_as), and the error line carries them.
// No answer when the row is written.
std::optional<web::Answer> store_pushed_row(std::string_view message, const std::string& transaction_id,
                                            const std::function<Status()>& write_row, const std::string& earlier = {});

// The benchmark price as an exact decimal (0.011 when the chain gives none).
Decimal benchmark_price(const service::Services& services, const chain::AccountInfo& account);
// The pool's stake rate: the last maker row's, else the configured default read through `read_config`
// (0 when it does not read).
int64_t pool_stake_rate(const service::Services& services, const chain::AccountInfo& account,
                        const service::ConfigReader& read_config);
int64_t pool_stake_rate(const service::Services& services, const chain::AccountInfo& account);
// The pool's total stake: the last maker row's amount text read as a number (0 when it does not read).
Decimal total_staked(const service::Services& services, const chain::AccountInfo& account);

}  // namespace jox::api::provider
