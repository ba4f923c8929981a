#pragma once
// Small stateless helpers shared by handlers and tasks.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "frame/json.hpp"
#include "frame/result.hpp"

namespace jox::frame {

// `n` characters drawn uniformly from 0-9, a-z, A-Z (from the system's secure random source).
Result<std::string> rand_seq(int n);
// "jox486" followed by the lower-case hex SHA-256 of rand_seq(12): 70 characters.
Result<std::string> generate_miner_pool_id();

struct GatewayEndpoint {
    std::string host;  // host and port as written
    bool tls = false;
};
// "host:port" (https assumed), "http://host", "https://host"; any other scheme: "Unrecognized scheme <s>".
Result<GatewayEndpoint> parse_gateway_endpoint(std::string_view endpoint);

namespace detail {
template <class T>
concept MapLike = requires {
    typename T::key_type;
    typename T::mapped_type;
};
template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

// Same type and equal; an element held in a variant counts by the alternative it holds.
template <class E, class V>
bool same_and_equal(const E& element, const V& value) {
    if constexpr (std::is_same_v<E, V>) {
        return element == value;
    } else if constexpr (is_variant<E>::value) {
        return std::visit([&](const auto& held) { return same_and_equal(held, value); }, element);
    } else {
        return false;
    }
}
}  // namespace detail

// Lists and arrays: an element of the value's type equal to it. Maps: the value is one of the keys
// (a value of another type than the keys: false). Anything else: false.
template <class V, class C>
bool contain_array(const V& value, const C& container) {
    if constexpr (detail::MapLike<C>) {
        if constexpr (std::is_same_v<typename C::key_type, V>) return container.find(value) != container.end();
        else return false;
    } else if constexpr (std::ranges::range<C>) {
        for (const auto& element : container)
            if (detail::same_and_equal(element, value)) return true;
        return false;
    } else {
        return false;
    }
}

// The kinds a loosely typed value (a database sum, a JSON field) arrives as.
using LooseValue = std::variant<std::monostate, int64_t, uint64_t, double, std::string, std::vector<uint8_t>, bool>;
// Nothing: 0; integers: their value (unsigned above the signed range wraps); floats: truncated toward
// zero (NaN 0, out of range clamped); text or raw bytes: read as a decimal integer, 0 when not one;
// booleans: 0.
int64_t get_interface_to_int(const LooseValue& value);
// The same over a JSON value (objects and arrays: 0).
int64_t get_interface_to_int(const SortedJson& value);
// The signs parse_decimal_int takes before the digits.
enum class SignRule {
    plus_or_minus,    // one '+' or one '-'
    minus_only,       // one '-'; a '+' is refused
    plus_then_minus,  // an optional '+', then an optional '-' ("+-5" is -5)
    digits_only,      // no sign
};
// An optional sign (as `signs` allows) and decimal digits in the 64-bit range, as a number; nothing else.
Result<int64_t> parse_decimal_int(std::string_view text, SignRule signs = SignRule::plus_or_minus);
// The same, 0 when the text is not such a number.
int64_t int_or_zero(std::string_view text, SignRule signs = SignRule::plus_or_minus);

// Keeps the first occurrence of each value, in order; reuses the list's storage.
std::vector<int64_t> remove_duplication_map(std::vector<int64_t> list);
std::vector<std::string> remove_duplication_str_map(std::vector<std::string> list);

// The value with 4 decimal places nearest to the exact value of x (not its shortest text: 0.67375 is
// stored just below the tie and gives 0.6737), back as a double.
double decimal4(double x);
// The same value as text with exactly 4 decimals ("0.6737", "2.0000"); "nan" and "inf" as printf writes them.
std::string fixed4_text(double x);
// 0 <= x <= 1 (NaN: false).
bool is_between_zero_and_one(double x);
int64_t min_of(int64_t a, int64_t b);
// Extension of the last path element, dot included ("a/b.json" -> ".json"); "" when it has none.
std::string ext(std::string_view path);

// `text` without the blanks and tabs at either end (HTTP header values and their parts).
std::string_view trim_blanks(std::string_view text);
// The same ASCII letters without regard to case, byte for byte otherwise.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace jox::frame
