#pragma once
// Exact decimal numbers for every amount: a big integer with a scale (number of digits after the point).
#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include <gmpxx.h>

#include "frame/result.hpp"

namespace jox {

enum class Rounding {
    half_up,    // ties away from zero
    half_even,  // ties to the even digit
    down,       // toward zero (truncate)
};

class Decimal {
public:
    Decimal() = default;  // zero
    explicit Decimal(int64_t integer);
    // No silent conversion from floating point: use from_double / from_float.
    template <std::floating_point F>
    Decimal(F) = delete;

    // "12", "-0.5", "1.2300", "1e-3", "+7": a text that is not a decimal is an error, never zero.
    static Result<Decimal> parse(std::string_view text);
    // The exact value of the shortest decimal that reads back as `value` (2^60 gives 1152921504606847000).
    static Result<Decimal> from_double(double value);
    // The exact value of the shortest text that reads back as the 32-bit `value` (0.9f gives 0.9).
    static Result<Decimal> from_float(float value);

    // Plain text without exponent, trailing zeros of the fraction removed ("1.5", "-3", "0").
    std::string to_string() const;
    // Text with exactly `places` digits after the point, rounded half up ("1.5000"); an error for more
    // than kMaxPlaces places.
    Result<std::string> to_fixed(int places) const;
    double to_double() const;

    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;
    Decimal operator-() const;
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
    // this / divisor with `places` digits after the point; division by zero is an error.
    Result<Decimal> div(const Decimal& divisor, int places, Rounding rounding = Rounding::half_up) const;
    // Rounded to `places` digits after the point; an error for more than kMaxPlaces places.
    Result<Decimal> round(int places, Rounding rounding = Rounding::half_up) const;

    // The most digits after the point that div, round and to_fixed produce.
    static constexpr int kMaxPlaces = 10000;

    std::strong_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const;
    bool is_zero() const;
    int sign() const;

private:
    Decimal rounded(int places, Rounding rounding) const;
    std::string fixed_text(int places) const;

    mpz_class units_;  // value = units_ / 10^scale_
    int scale_ = 0;
};

}  // namespace jox
