/*
 * Tests HS256 JSON Web Tokens: generate_token signs the claims, and parse_token verifies the
 * signature and times before it returns them. The current time is an argument to both, so limits
 * can be tested to the second. Tokens with unusual headers or payloads come from sign_raw, which
 * signs whatever text it is given, and one test exchanges tokens with PyJWT in a Python process.
 */
#include "auth/token.hpp"

#include <array>
#include <cstdio>

#include <gtest/gtest.h>

#include "frame/base64.hpp"
#include "frame/json.hpp"

namespace jox::auth {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef-test-key";
constexpr int64_t kNow = 1'800'000'000;

std::string sign_raw(const std::string& header_json, const std::string& payload_json, const std::string& key);

TEST(Token, RoundTripCarriesTheClaims) {
    auto token = generate_token(42, "admin", kKey, kNow);
    ASSERT_TRUE(token.ok()) << token.message();
    auto claims = parse_token(*token, kKey, kNow);
    ASSERT_TRUE(claims.ok()) << claims.message();
    EXPECT_EQ(claims->user_id, 42);
    EXPECT_EQ(claims->username, "admin");
    EXPECT_EQ(claims->issuer, "tarnVale");
    EXPECT_EQ(claims->subject, "token");
    EXPECT_EQ(claims->issued_at, kNow);
    // 604800 seconds are 7 days of 86400.
    EXPECT_EQ(claims->expires_at, kNow + 604800);
    EXPECT_FALSE(claims->not_before.has_value());

    auto dot = token->find('.');
    auto header = SortedJson::parse(*base64url_decode(token->substr(0, dot)));
    EXPECT_EQ(header, (SortedJson{{"alg", "HS256"}, {"typ", "JWT"}}));
}

TEST(Token, ValidUpToAndIncludingExpiry) {
    auto token = generate_token(1, "admin", kKey, kNow);
    ASSERT_TRUE(token.ok());
    // A clock equal to the expiry still passes and one second more fails. At the other end one
    // second before issue is refused, so there is no leeway for clock skew.
    struct Case {
        int64_t now;
        bool ok;
        const char* error;
    } cases[] = {
        {kNow, true, ""},
        {kNow + 604800, true, ""},
        {kNow + 604801, false, "token is expired"},
        {kNow - 1, false, "token used before issued"},
    };
    for (const auto& c : cases) {
        auto claims = parse_token(*token, kKey, c.now);
        EXPECT_EQ(claims.ok(), c.ok) << c.now;
        if (!c.ok) {
            EXPECT_EQ(claims.message(), c.error);
        }
    }
}

TEST(Token, RefusesForgedAndMalformedTokens) {
    auto good = *generate_token(1, "admin", kKey, kNow);
    // Acceptable as it stands, as the last check of this test shows, so cases that reuse it fail
    // for their header or signature.
    std::string payload = R"({"user_id":1,"username":"admin","iss":"tarnVale","sub":"token","exp":)" +
                          std::to_string(kNow + 100) + R"(,"iat":)" + std::to_string(kNow) + "}";
    std::string flipped = good;
    // A 32-byte MAC takes 43 characters, the last with 4 MAC bits and 2 zero bits. Writing 'A'
    // changes the MAC; if it was 'A' already, 'B' sets a spare bit, which the decoder refuses.
    flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
    auto dot2 = good.rfind('.');
    struct Case {
        const char* name;
        std::string token;
    } cases[] = {
        {"empty", ""},
        {"one part", "abc"},
        {"two parts", "abc.def"},
        {"four parts", good + ".x"},
        {"flipped signature", flipped},
        {"no signature", good.substr(0, dot2 + 1)},
        {"other key", *generate_token(1, "admin", kKey + "-other", kNow)},
        {"alg none", sign_raw(R"({"alg":"none","typ":"JWT"})", payload, kKey).substr(0, dot2 + 1)},
        {"alg none signed", sign_raw(R"({"alg":"none","typ":"JWT"})", payload, kKey)},
        {"alg HS512", sign_raw(R"({"alg":"HS512","typ":"JWT"})", payload, kKey)},
        {"alg hs256 lower", sign_raw(R"({"alg":"hs256","typ":"JWT"})", payload, kKey)},
        {"no alg", sign_raw(R"({"typ":"JWT"})", payload, kKey)},
        {"header not json", sign_raw("not json", payload, kKey)},
        {"payload not object", sign_raw(R"({"alg":"HS256"})", "[1,2]", kKey)},
        {"user id text", sign_raw(R"({"alg":"HS256"})", R"({"user_id":"1","exp":1900000000})", kKey)},
        {"exp text", sign_raw(R"({"alg":"HS256"})", R"({"user_id":1,"exp":"1900000000"})", kKey)},
        {"padded segment", good.substr(0, good.find('.')) + "=" + good.substr(good.find('.'))},
        {"not yet valid", sign_raw(R"({"alg":"HS256"})", R"({"user_id":1,"nbf":1900000000})", kKey)},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_token(c.token, kKey, kNow).ok()) << c.name;
    // The control case: a token from sign_raw does pass when its content is right, and the header
    // needs no typ.
    EXPECT_TRUE(parse_token(sign_raw(R"({"alg":"HS256"})", payload, kKey), kKey, kNow).ok());
}

TEST(Token, EmptyKeyNeitherSignsNorVerifies) {
    // HMAC is defined for a zero-length key too, so without this refusal an empty key would give
    // signatures that anyone can compute.
    EXPECT_FALSE(generate_token(1, "admin", "", kNow).ok());
    auto token = *generate_token(1, "admin", kKey, kNow);
    EXPECT_FALSE(parse_token(token, "", kNow).ok());
}

// Another JWT implementation (PyJWT) must accept our tokens, and we must accept its HS256 tokens.
TEST(Token, InteroperatesWithAnIndependentImplementation) {
    // The status is nonzero when Python is absent as well as when the import fails; both skip the
    // test.
    if (std::system("/usr/bin/python3 -c 'import jwt' 2>/dev/null") != 0) GTEST_SKIP() << "PyJWT not installed";
    auto token = *generate_token(7, "root", kKey, kNow);
    // PyJWT compares times with the system clock, while this token is issued at the fixed kNow, so
    // both time checks are off.
    std::string script =
        "import jwt,json,sys; print(json.dumps(jwt.decode(sys.argv[1], sys.argv[2], algorithms=['HS256'], "
        "options={'verify_exp': False, 'verify_iat': False})))";
    // The script stands in double quotes for the shell and may therefore use only single quotes
    // itself.
    std::string cmd = "/usr/bin/python3 -c \"" + script + "\" '" + token + "' '" + kKey + "'";
    std::array<char, 4096> buf{};
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    // Python exits with a nonzero status when decode raises, so this is where a token that PyJWT
    // rejects shows up.
    ASSERT_EQ(::pclose(pipe), 0) << out;
    auto decoded = SortedJson::parse(out);
    EXPECT_EQ(decoded["user_id"], 7);
    EXPECT_EQ(decoded["username"], "root");
    EXPECT_EQ(decoded["exp"], kNow + 604800);

    std::string make =
        "import jwt,sys; print(jwt.encode({'user_id': 9, 'username': 'ops', 'exp': int(sys.argv[2]), "
        "'iat': int(sys.argv[3])}, sys.argv[1], algorithm='HS256'))";
    cmd = "/usr/bin/python3 -c \"" + make + "\" '" + kKey + "' " + std::to_string(kNow + 10) + " " +
          std::to_string(kNow);
    pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    out.clear();
    while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    ASSERT_EQ(::pclose(pipe), 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The newline from print had to be stripped first, or it would count as part of the signature.
    // This token has no iss or sub, so parse_token must accept claims without them.
    auto claims = parse_token(out, kKey, kNow);
    ASSERT_TRUE(claims.ok()) << claims.message();
    EXPECT_EQ(claims->user_id, 9);
    EXPECT_EQ(claims->username, "ops");
}

}  // namespace
}  // namespace jox::auth

// Builds a token with a chosen header, signed with HMAC-SHA256 like a real one.
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace jox::auth {
namespace {
// Neither JSON text is checked, so broken ones can be signed. The MAC covers both encoded segments
// and the dot between them; only its first len bytes are encoded, as the buffer is sized for the
// largest digest.
std::string sign_raw(const std::string& header_json, const std::string& payload_json, const std::string& key) {
    std::string input = base64url_encode(header_json) + "." + base64url_encode(payload_json);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), mac, &len);
    return input + "." + base64url_encode(std::string(reinterpret_cast<char*>(mac), len));
}
}  // namespace
}  // namespace jox::auth
