#pragma once
// What an order on a bill reserves: a deposit by the bill's deposit ratio plus a pre-deposit of one
// epoch's worth (24) of the order's value at the benchmark price.
#include <string>

#include "frame/result.hpp"

namespace jox::api::consumer {

inline constexpr const char* kOrderEpoch = "24";

struct OrderReserve {
    std::string pst;    // the PST amount: the nearest whole number, an exact half going to the even one
    std::string total;  // the QUV reserve with 4 decimals, decided on the double's exact value
    double total_value = 0;
};

// The order's texts for the chain; a PST amount or price that is not a finite number is an error.
Result<OrderReserve> order_reserve(double pst, double price, double deposit_ratio);

}  // namespace jox::api::consumer
