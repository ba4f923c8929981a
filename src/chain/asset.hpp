#pragma once
// Token amounts as the chain writes them: "12.5000 QUV", "7 PST", sent as extended assets.
#include <string>
#include <string_view>

#include "frame/json.hpp"
#include "frame/result.hpp"

namespace jox::chain {

struct Token {
    std::string_view symbol;
    int precision;
};

inline constexpr Token kQuv{"QUV", 4};
inline constexpr Token kPst{"PST", 0};
// The chain's issuer account, written as the contract of every extended asset.
inline constexpr std::string_view kAssetContract = "lorvessa";

// The asset text of a caller's amount: "12.5" or "12.5 QUV" (blanks around the whole text ignored),
// at most the token's precision of fraction digits, padded with zeros; digits must fit int64.
Result<std::string> asset_text(std::string_view amount, const Token& token);

// {"quantity": <asset text>, "contract": "lorvessa"}, or the conversion error.
Result<Json> extended_asset(std::string_view amount, const Token& token);

}  // namespace jox::chain
