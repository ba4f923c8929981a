// Exact decimals: value = units / 10^scale with scale >= 0, on GMP integers.
#include "frame/decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace jox {
namespace {

// Exponents beyond this are refused: no amount needs them and they would cost unbounded memory.
constexpr long kMaxExponent = 10000;

mpz_class pow10(unsigned long n) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), 10, n);
    return result;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// numerator / denominator rounded to an integer by `rounding`; denominator is not zero.
mpz_class divide_rounded(const mpz_class& numerator, const mpz_class& denominator, Rounding rounding) {
    mpz_class quotient, remainder;
    // Truncates toward zero, and the remainder takes the numerator's sign.
    mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
    if (remainder == 0 || rounding == Rounding::down) return quotient;
    // The sign comes from the operands because the quotient may be 0 and carry none: -7 / 10 gives
    // quotient 0, and rounding away must reach -1.
    int direction = (sgn(numerator) == sgn(denominator)) ? 1 : -1;
    // Comparing twice the remainder with the denominator finds the half exactly, without
    // fractions.
    mpz_class twice = abs(remainder) * 2;
    int against_half = cmp(twice, abs(denominator));
    // An exact half goes away from zero under half_up; otherwise it goes to the even neighbour. 5
    // / 2 has quotient 2 and gives 3 under half_up, else 2; 7 / 2 has quotient 3 and gives 4
    // either way.
    bool away = against_half > 0 ||
                (against_half == 0 && (rounding == Rounding::half_up || mpz_odd_p(quotient.get_mpz_t())));
    if (away) quotient += direction;
    return quotient;
}

}  // namespace

// mpz_class has no constructor for long long, so the value passes through long, which holds every
// int64_t where long has 64 bits.
Decimal::Decimal(int64_t integer) : units_(static_cast<long>(integer)) {}

// Takes an optional sign, digits with at most one point, and an optional exponent, and must use up
// the whole text. "-1.25e1" collects the digits 125 with two after the point; the exponent lowers
// the scale to 1, and the result is -125 / 10, or -12.5.
Result<Decimal> Decimal::parse(std::string_view text) {
    const std::string original(text);
    auto fail = [&] { return make_error("can't convert " + original + " to decimal"); };
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    size_t fraction_digits = 0;
    bool seen_point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (is_digit(c)) {
            digits += c;
            if (seen_point) ++fraction_digits;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            // Anything else, a second point included, ends the number here and is refused below
            // unless it begins an exponent.
            break;
        }
    }
    // Forms such as "1." and ".5" pass; a lone sign or point does not.
    if (digits.empty()) return fail();
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
        size_t start = i;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            exponent = exponent * 10 + (text[i] - '0');
            // Checked after each digit, so exponent cannot overflow however many digits follow.
            if (exponent > kMaxExponent) return fail();
        }
        if (i == start) return fail();
        if (exponent_negative) exponent = -exponent;
    }
    if (i != text.size()) return fail();

    Decimal result;
    // The base is given because GMP's default would read a leading zero as octal, making "010" 8.
    result.units_ = mpz_class(digits, 10);
    // A negative scale is multiplied out to keep scale >= 0: "1.5e3" gives 1 - 3 = -2, so 15
    // becomes 1500 with scale 0.
    long scale = static_cast<long>(fraction_digits) - exponent;
    if (scale < 0) {
        result.units_ *= pow10(static_cast<unsigned long>(-scale));
        scale = 0;
    }
    if (scale > kMaxExponent) return fail();
    result.scale_ = static_cast<int>(scale);
    // Negating the integer means "-0" becomes plain zero; there is no negative zero.
    if (negative) result.units_ = -result.units_;
    return result;
}

Result<Decimal> Decimal::from_double(double value) {
    if (!std::isfinite(value)) return make_error("can't convert a non-finite number to decimal");
    char buffer[64];
    // The scientific form holds only the shortest round-trip digits at every magnitude (the fixed form
    // would spell out a large value's exact binary integer).
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return parse(std::string_view(buffer, written.ptr - buffer));
}

// Not passed on to from_double: widened to double, 0.1f would give 0.10000000149011612, while its
// own shortest digits give 0.1.
Result<Decimal> Decimal::from_float(float value) {
    if (!std::isfinite(value)) return make_error("can't convert a non-finite number to decimal");
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return parse(std::string_view(buffer, written.ptr - buffer));
}

std::string Decimal::to_string() const {
    mpz_class units = units_;
    int scale = scale_;
    // Drops trailing zeros of the fraction only: 1500 with scale 3 becomes 15 with scale 1, "1.5",
    // while 100 with scale 0 stays "100". Zero ends at scale 0 and prints as "0".
    while (scale > 0 && mpz_divisible_ui_p(units.get_mpz_t(), 10)) {
        units /= 10;
        --scale;
    }
    Decimal trimmed;
    trimmed.units_ = units;
    trimmed.scale_ = scale;
    return trimmed.fixed_text(scale);
}

Result<std::string> Decimal::to_fixed(int places) const {
    // Only the upper limit is an error; negative places are treated as 0 further down.
    if (places > kMaxPlaces) return invalid_input_error("decimal text with " + std::to_string(places) + " places");
    return fixed_text(places);
}

std::string Decimal::fixed_text(int places) const {
    if (places < 0) places = 0;
    Decimal rounded = this->rounded(places, Rounding::half_up);
    mpz_class magnitude = abs(rounded.units_);
    std::string digits = magnitude.get_str(10);
    // Pads so that at least one digit stands before the point: 5 at two places becomes "005" and
    // then "0.05".
    if (digits.size() <= static_cast<size_t>(places)) digits.insert(0, places + 1 - digits.size(), '0');
    // The sign is taken after rounding, so -0.004 at two places prints "0.00", not "-0.00".
    std::string out = rounded.units_ < 0 ? "-" : "";
    out += digits.substr(0, digits.size() - places);
    if (places > 0) out += "." + digits.substr(digits.size() - places);
    return out;
}

// Going through text leaves one rounding, in strtod; dividing units by a power of ten as doubles
// could round several times. A value beyond double's range becomes infinity.
double Decimal::to_double() const { return std::strtod(to_string().c_str(), nullptr); }

namespace {
// Both operands' units brought to the larger scale.
struct Aligned {
    mpz_class a, b;
    int scale;
};

// Only ever scales up, so nothing is lost: 1.5 and 0.25 are 15 at scale 1 and 25 at scale 2, and
// become 150 and 25 at scale 2.
Aligned align(const mpz_class& a, int scale_a, const mpz_class& b, int scale_b) {
    if (scale_a == scale_b) return {a, b, scale_a};
    if (scale_a > scale_b) return {a, b * pow10(scale_a - scale_b), scale_a};
    return {a * pow10(scale_b - scale_a), b, scale_b};
}
}  // namespace

Decimal Decimal::operator+(const Decimal& other) const {
    Aligned x = align(units_, scale_, other.units_, other.scale_);
    Decimal result;
    result.units_ = x.a + x.b;
    result.scale_ = x.scale;
    return result;
}

Decimal Decimal::operator-(const Decimal& other) const { return *this + (-other); }

Decimal Decimal::operator*(const Decimal& other) const {
    Decimal result;
    result.units_ = units_ * other.units_;
    // Exact, with no trimming: 1.5 * 0.25 is 375 at scale 3. The scale grows with every product,
    // so long chains need a round in between.
    result.scale_ = scale_ + other.scale_;
    return result;
}

Decimal Decimal::operator-() const {
    Decimal result = *this;
    result.units_ = -units_;
    return result;
}

Result<Decimal> Decimal::div(const Decimal& divisor, int places, Rounding rounding) const {
    if (divisor.units_ == 0) return make_error("decimal division by 0");
    if (places < 0 || places > kMaxPlaces)
        return invalid_input_error("decimal division to " + std::to_string(places) + " places");
    // this / divisor * 10^places = units * 10^(places + divisor.scale - scale) / divisor.units
    long shift = static_cast<long>(places) + divisor.scale_ - scale_;
    // A negative shift enlarges the denominator rather than cutting the numerator, so the only
    // rounding is the final one. 1 / 3 to two places has shift 2 and divides 100 by 3, giving
    // 0.33; 1.2345 / 1 has shift -2 and divides 12345 by 100, giving 1.23.
    mpz_class numerator = units_;
    mpz_class denominator = divisor.units_;
    if (shift >= 0) numerator *= pow10(static_cast<unsigned long>(shift));
    else denominator *= pow10(static_cast<unsigned long>(-shift));
    Decimal result;
    result.units_ = divide_rounded(numerator, denominator, rounding);
    result.scale_ = places;
    return result;
}

Result<Decimal> Decimal::round(int places, Rounding rounding) const {
    if (places > kMaxPlaces) return invalid_input_error("decimal rounded to " + std::to_string(places) + " places");
    return rounded(places, rounding);
}

// Adding places only appends zeros and is exact. Removing them divides: 1.25 to one place is 125 /
// 10, which half_up makes 13, or 1.3. The result's scale is the number of places asked for, with
// trailing zeros kept.
Decimal Decimal::rounded(int places, Rounding rounding) const {
    if (places < 0) places = 0;
    Decimal result;
    if (places >= scale_) {
        result.units_ = units_ * pow10(places - scale_);
    } else {
        result.units_ = divide_rounded(units_, pow10(scale_ - places), rounding);
    }
    result.scale_ = places;
    return result;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    // Values are compared, not representations, so 1.5 and 1.50 are equal although their units and
    // scales differ.
    Aligned x = align(units_, scale_, other.units_, other.scale_);
    int c = cmp(x.a, x.b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Must go through the ordering above; comparing members one by one would tell 1.5 from 1.50.
bool Decimal::operator==(const Decimal& other) const { return (*this <=> other) == 0; }

bool Decimal::is_zero() const { return units_ == 0; }

int Decimal::sign() const { return sgn(units_); }

}  // namespace jox
