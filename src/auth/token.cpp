/*
 * Builds and verifies login tokens of three dot-separated segments: header, claims and signature.
 * Signing serialises the header and claims, encodes both and appends an HMAC over that text.
 * Parsing runs the other way, and its order is deliberate: the algorithm and signature are checked
 * before the claims are read, and the times come last. The current time is a parameter of both
 * directions, so no clock is read while signing or parsing.
 */
#include "auth/token.hpp"

#include <chrono>
#include <cmath>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "frame/base64.hpp"
#include "frame/json.hpp"

namespace jox::auth {
namespace {

Result<std::string> hmac_sha256(std::string_view key, std::string_view data) {
    // HMAC itself would accept an empty key, and anyone could then produce matching signatures, so
    // both signing and parsing fail here instead.
    if (key.empty()) return make_error("token signing key is not set");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len) == nullptr)
        return make_error("token signing failed");
    return std::string(reinterpret_cast<char*>(out), len);
}

// Reads a JSON object from a token segment.
std::optional<SortedJson> segment_object(std::string_view segment) {
    auto bytes = base64url_decode(segment);
    if (!bytes) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // turns into nothing.
    auto value = SortedJson::parse(*bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// A numeric date claim: absent, or a JSON number (fractions are cut).
Result<std::optional<int64_t>> numeric_date(const SortedJson& claims, const char* name) {
    auto it = claims.find(name);
    if (it == claims.end() || it->is_null()) return std::optional<int64_t>{};
    if (it->is_number_integer()) return std::optional<int64_t>{it->get<int64_t>()};
    if (it->is_number_float()) {
        double v = it->get<double>();
        // The bound keeps the cast to int64_t in range, which would otherwise be undefined, and it
        // lies below 2^53, where a double still holds whole seconds exactly.
        if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return make_error("token is malformed");
        return std::optional<int64_t>{static_cast<int64_t>(v)};
    }
    return make_error("token is malformed");
}

Result<std::string> text_claim(const SortedJson& claims, const char* name) {
    auto it = claims.find(name);
    if (it == claims.end() || it->is_null()) return std::string();
    if (!it->is_string()) return make_error("token is malformed");
    return it->get<std::string>();
}

Result<Claims> read_claims(const SortedJson& payload) {
    Claims c;
    // A token without a user_id, or with null there, is still accepted and leaves the id at 0.
    if (auto it = payload.find("user_id"); it != payload.end() && !it->is_null()) {
        if (!it->is_number_integer()) return make_error("token is malformed");
        c.user_id = it->get<int64_t>();
    }
    auto username = text_claim(payload, "username");
    auto issuer = text_claim(payload, "iss");
    auto subject = text_claim(payload, "sub");
    auto exp = numeric_date(payload, "exp");
    auto nbf = numeric_date(payload, "nbf");
    auto iat = numeric_date(payload, "iat");
    if (!username || !issuer || !subject || !exp || !nbf || !iat) return make_error("token is malformed");
    c.username = *username;
    c.issuer = *issuer;
    c.subject = *subject;
    c.expires_at = *exp;
    c.not_before = *nbf;
    c.issued_at = *iat;
    return c;
}

Status check_times(const Claims& c, int64_t now) {
    // The expiry second itself still counts: a token issued at 1000 expires at 605800, passes at
    // 605800 and is refused at 605801. A claim that is absent skips its check.
    if (c.expires_at && now > *c.expires_at) return make_error("token is expired");
    if (c.issued_at && *c.issued_at > now) return make_error("token used before issued");
    if (c.not_before && now < *c.not_before) return make_error("token is not valid yet");
    return {};
}

}  // namespace

int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<std::string> generate_token(int64_t user_id, std::string_view username, std::string_view key, int64_t now) {
    Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    Json payload = {{"user_id", user_id},   {"username", std::string(username)},  {"iss", kTokenIssuer},
                    {"sub", kTokenSubject}, {"exp", now + kTokenLifetimeSeconds}, {"iat", now}};
    std::string signing_input;
    // Dumping JSON throws on text that is not UTF-8, and the user name is the only such input, so
    // the exception becomes an error naming it.
    try {
        signing_input = base64url_encode(header.dump()) + "." + base64url_encode(payload.dump());
    } catch (const Json::exception&) {
        return make_error("user name is not valid UTF-8");
    }
    auto mac = hmac_sha256(key, signing_input);
    if (!mac) return mac.error();
    return signing_input + "." + base64url_encode(*mac);
}

Result<Claims> parse_token(std::string_view token, std::string_view key, int64_t now) {
    auto first = token.find('.');
    // Without a first dot the search stops here, since adding one to npos would wrap to 0 and
    // search from the start again.
    auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return make_error("token contains an invalid number of segments");
    auto header = segment_object(token.substr(0, first));
    if (!header) return make_error("token is malformed");
    auto alg = header->find("alg");
    if (alg == header->end() || !alg->is_string() || alg->get<std::string>() != "HS256")
        return make_error("token signing method is not accepted");

    // The signature covers the first two segments exactly as received, dot included, so the JSON
    // is never serialised again and key order or spacing cannot change the result.
    auto expected = hmac_sha256(key, token.substr(0, second));
    if (!expected) return expected.error();
    auto given = base64url_decode(token.substr(second + 1));
    // The sizes must be compared first, because CRYPTO_memcmp reads the same number of bytes from
    // both buffers.
    if (!given || given->size() != expected->size() ||
        CRYPTO_memcmp(given->data(), expected->data(), expected->size()) != 0)
        return make_error("token signature is invalid");

    // For "aa.bbb.cc" the dots are at 2 and 6, so the claims segment starts at 3 and is 3 long.
    auto payload = segment_object(token.substr(first + 1, second - first - 1));
    if (!payload) return make_error("token is malformed");
    auto claims = read_claims(*payload);
    if (!claims) return claims.error();
    if (auto st = check_times(*claims, now); !st) return st.error();
    return claims;
}

}  // namespace jox::auth
