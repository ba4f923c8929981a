/*
 * Collects conversions and small text and list helpers that keep no state between calls. Both
 * get_interface_to_int overloads send doubles through truncate_float and texts through
 * int_or_zero, which rests on parse_decimal_int, so a database value and a JSON value convert
 * alike. Helpers that return a Result report bad input, while the loose conversions turn
 * unreadable text into 0.
 */
#include "frame/utils.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <boost/url/parse.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "frame/hex.hpp"
#include "frame/json.hpp"

namespace jox::frame {

Result<std::string> rand_seq(int n) {
    static constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    // Also keeps a negative n away from reserve, where it would become a huge size.
    if (n <= 0) return out;
    out.reserve(n);
    unsigned char buffer[64];
    // A round keeps about 62 of its 64 bytes, so the number of rounds is not fixed and only the
    // length reached ends the loop.
    while (static_cast<int>(out.size()) < n) {
        if (RAND_bytes(buffer, sizeof buffer) != 1) return make_error("random source failed");
        for (unsigned char byte : buffer) {
            // 248 = 4 x 62: bytes above it are dropped so that every character is equally likely.
            if (byte >= 248) continue;
            // Each character has exactly four byte values: 5, 67, 129 and 191 all give '5'.
            out += kLetters[byte % 62];
            if (static_cast<int>(out.size()) == n) break;
        }
    }
    return out;
}

Result<std::string> generate_miner_pool_id() {
    auto seed = rand_seq(12);
    if (!seed) return seed.error();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(seed->data(), seed->size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return make_error("sha256 failed");
    // The digest goes over with its length because it may contain zero bytes.
    return "jox486" + to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

Result<GatewayEndpoint> parse_gateway_endpoint(std::string_view endpoint) {
    std::string text(endpoint);
    // Without this, "db:443" would be read as a URI whose scheme is "db".
    if (text.find("://") == std::string::npos) text = "https://" + text;
    auto url = boost::urls::parse_uri(text);
    if (!url) return make_error("parse \"" + text + "\": " + url.error().message());
    std::string scheme(url->scheme());
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string host(url->encoded_host_and_port());
    if (scheme == "http") return GatewayEndpoint{host, false};
    if (scheme == "https") return GatewayEndpoint{host, true};
    return make_error("Unrecognized scheme " + scheme);
}

Result<int64_t> parse_decimal_int(std::string_view text, SignRule signs) {
    std::string_view digits = text;
    const bool plus_allowed = signs == SignRule::plus_or_minus || signs == SignRule::plus_then_minus;
    // from_chars accepts a '-' but no '+', so an allowed '+' is removed first. Under the other
    // rules it stays and from_chars refuses it.
    if (plus_allowed && !digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return make_error("not an integer");
    // text still has the '+' that digits lost, which is how "+-5" is told from "-5" under
    // plus_or_minus.
    if (digits[0] == '-' && (signs == SignRule::digits_only || (signs == SignRule::plus_or_minus && text[0] == '+')))
        return make_error("not an integer");
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // ec reports a lone "-" or a value such as 9223372036854775808, one above the range; end
    // reports trailing text, as in "12a".
    if (ec != std::errc() || end != digits.data() + digits.size()) return make_error("not an integer");
    return value;
}

namespace {

int64_t truncate_float(double value) {
    if (std::isnan(value)) return 0;
    double truncated = std::trunc(value);
    // The bound is 2^63, which a double holds exactly while the largest int64_t does not. Hence >=
    // here and < below, where -2^63 itself still fits. Infinities are clamped by the same tests,
    // so the cast only sees values in range.
    if (truncated >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (truncated < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(truncated);
}

}  // namespace

int64_t int_or_zero(std::string_view text, SignRule signs) {
    auto parsed = parse_decimal_int(text, signs);
    return parsed ? *parsed : 0;
}

int64_t get_interface_to_int(const LooseValue& value) {
    struct Visitor {
        int64_t operator()(std::monostate) const { return 0; }
        int64_t operator()(int64_t v) const { return v; }
        int64_t operator()(uint64_t v) const { return static_cast<int64_t>(v); }
        int64_t operator()(double v) const { return truncate_float(v); }
        int64_t operator()(const std::string& v) const { return int_or_zero(v); }
        int64_t operator()(const std::vector<uint8_t>& v) const {
            return int_or_zero(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
        }
        int64_t operator()(bool) const { return 0; }
    };
    return std::visit(Visitor{}, value);
}

int64_t get_interface_to_int(const SortedJson& value) {
    switch (value.type()) {
        case SortedJson::value_t::number_integer: return value.get<int64_t>();
        // The JSON parser stores integers without a minus sign as unsigned, so a parsed 5 arrives
        // here; 18446744073709551615 becomes -1.
        case SortedJson::value_t::number_unsigned: return static_cast<int64_t>(value.get<uint64_t>());
        case SortedJson::value_t::number_float: return truncate_float(value.get<double>());
        case SortedJson::value_t::string: return int_or_zero(value.get_ref<const std::string&>());
        default: return 0;
    }
}

namespace {
template <class T>
std::vector<T> keep_first_occurrences(std::vector<T> list) {
    // Holds copies, so moving elements within the list does not disturb it. For {3, 1, 3, 2} the
    // second 3 is skipped, 2 moves to index 2 and the list shrinks to 3 elements.
    std::unordered_set<T> seen;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!seen.insert(list[i]).second) continue;
        // The test avoids moving an element onto itself, which could lose a string's text.
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    return list;
}
}  // namespace

std::vector<int64_t> remove_duplication_map(std::vector<int64_t> list) {
    return keep_first_occurrences(std::move(list));
}

std::vector<std::string> remove_duplication_str_map(std::vector<std::string> list) {
    return keep_first_occurrences(std::move(list));
}

std::string fixed4_text(double x) {
    // printf rounds the exact binary value of x to 4 places.
    char buffer[400];
    // The longest finite result has a sign, 309 digits, a point and 4 decimals: 315 characters,
    // which fit with the terminator.
    std::snprintf(buffer, sizeof buffer, "%.4f", x);
    return buffer;
}

double decimal4(double x) {
    if (!std::isfinite(x)) return x;
    // Going through text rounds the exact value once; multiplying by 10000 first could round the
    // product onto a tie and change the last place.
    return std::strtod(fixed4_text(x).c_str(), nullptr);
}

bool is_between_zero_and_one(double x) { return x >= 0 && x <= 1; }

int64_t min_of(int64_t a, int64_t b) { return a < b ? a : b; }

std::string ext(std::string_view path) {
    // Searches from the end, so "x.tar.gz" gives ".gz", and a '/' met first ends the search:
    // "a.d/b" has no extension.
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '/') break;
        if (c == '.') return std::string(path.substr(i - 1));
    }
    return "";
}

// The result points into the caller's text and must not outlive it.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // ASCII letters only, as the "C" locale of the process folds them, without a call per byte.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal takes no end for b and would read past a
    // shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace jox::frame
