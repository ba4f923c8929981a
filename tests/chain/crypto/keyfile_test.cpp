// Key-file decryption against fixtures made by an independent generator (make_keyfile_fixtures.py), and
// the table of refused files.
#include "chain/crypto/keyfile.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "chain/crypto/keys.hpp"
#include "frame/json.hpp"
#include "test_support.hpp"

namespace jox::chain {
namespace {

// The refusal checks also search messages for this text, so it should stay a phrase that no honest
// message would contain.
constexpr char kPassword[] = "correct horse battery";
constexpr char kDevWif[] = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";
// counter_wrap.json holds the key in this form and the other fixtures hold the WIF form.
// Decryption has to return whichever text was stored, without converting it.
constexpr char kDevPvtK1[] = "PVT_K1_2bfGi9rYsXQSXXTvJbDAPhHLQUojjaNLomdm3cEJ1XTzMqUt3V";

// Gives a parsed copy that a test may edit freely. The edited value goes back through dump(), so
// decrypt_key_file then sees re-serialised JSON and not the bytes of the fixture.
SortedJson fixture(const std::string& name) { return SortedJson::parse(test::read_fixture(name)); }

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold.
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Runs the same expectations with and without a mac, since the mac is optional and must not change
// what is decrypted.
TEST(ChainCryptoKeyFile, DecryptsTheAccountAndTheKeyText) {
    for (const char* name : {"small_with_mac.json", "small_without_mac.json"}) {
        auto contents = decrypt_key_file(test::read_fixture(name), kPassword);
        // Must be an ASSERT: the lines below dereference the result, which is only valid when it
        // holds a value.
        ASSERT_TRUE(contents.ok()) << name << ": " << contents.message();
        EXPECT_EQ(contents->account, "poolaccount1");
        EXPECT_EQ(contents->private_key_text, kDevWif);
        // decrypt_key_file hands back text and does not judge it, so whether that text is a usable
        // key is checked separately here.
        EXPECT_TRUE(PrivateKey::from_string(contents->private_key_text).ok());
    }
}

// In CTR mode the 16-byte iv is the first counter block and goes up by one for each block of 16
// bytes. Starting from ff..ff, the second block must use 00..00, with the carry running through
// all 16 bytes. The 57-character key text spans four blocks, so a wrong carry garbles everything
// after the first 16 characters.
TEST(ChainCryptoKeyFile, CounterBlockOfAllOnesWrapsAcrossBlocks) {
    auto contents = decrypt_key_file(test::read_fixture("counter_wrap.json"), "wrap");
    ASSERT_TRUE(contents.ok()) << contents.message();
    EXPECT_EQ(contents->account, "wrap.account");
    EXPECT_EQ(contents->private_key_text, kDevPvtK1);
}

// Guards the scrypt limits from the other side: these settings must fit within the 512 MiB and N *
// r * p = 2^24 bounds that the refused table probes, so tightening a limit too far fails here.
TEST(ChainCryptoKeyFile, UsualCostSettingsDecrypt) {
    auto contents = decrypt_key_file(test::read_fixture("usual_cost.json"), "usual password");
    ASSERT_TRUE(contents.ok()) << contents.message();
    EXPECT_EQ(contents->private_key_text, kDevWif);
}

// Variations that must give the same key: dklen only matters from 1 up, numbers with fractions are
// truncated, hex in upper case, unknown and null members.
TEST(ChainCryptoKeyFile, AcceptedVariations) {
    // Each entry edits one aspect of a good file. AES-128 alone needs 16 key bytes, so success
    // with dklen 8 shows that dklen does not cut the derived key. Truncation turns 32.9 into 32
    // and r 8.5 into 8. A null mac counts as absent, while a mac of another wrong type is refused
    // in the table further down.
    const std::vector<std::pair<std::string, std::function<void(SortedJson&)>>> table = {
        {"dklen 8", [](SortedJson& f) { f["crypto"]["kdfparams"]["dklen"] = 8; }},
        {"dklen 16", [](SortedJson& f) { f["crypto"]["kdfparams"]["dklen"] = 16; }},
        {"dklen 32.9", [](SortedJson& f) { f["crypto"]["kdfparams"]["dklen"] = 32.9; }},
        {"n 1024.0", [](SortedJson& f) { f["crypto"]["kdfparams"]["n"] = 1024.0; }},
        {"r 8.5", [](SortedJson& f) { f["crypto"]["kdfparams"]["r"] = 8.5; }},
        {"upper-case hex",
         [](SortedJson& f) {
             // Taken by reference so that the edits land in the file itself.
             auto& c = f["crypto"];
             c["ciphertext"] = upper(c["ciphertext"]);
             c["cipherparams"]["iv"] = upper(c["cipherparams"]["iv"]);
             c["kdfparams"]["salt"] = upper(c["kdfparams"]["salt"]);
             // The mac is changed together with the ciphertext it protects and must still match,
             // so the case of the hex digits may not reach the comparison.
             c["mac"] = upper(c["mac"]);
         }},
        {"unknown members",
         [](SortedJson& f) {
             f["address"] = "x";
             f["crypto"]["kdfparams"]["extra"] = {1, 2};
         }},
        {"null mac", [](SortedJson& f) { f["crypto"]["mac"] = nullptr; }},
    };
    // The fixture is loaded again for each entry, so one change never carries over into the next.
    for (const auto& [label, change] : table) {
        SortedJson file = fixture("small_with_mac.json");
        change(file);
        auto contents = decrypt_key_file(file.dump(), kPassword);
        ASSERT_TRUE(contents.ok()) << label << ": " << contents.message();
        EXPECT_EQ(contents->private_key_text, kDevWif) << label;
    }
}

// Starts from the file without a mac, because a mac covers the ciphertext and would no longer
// match once that is emptied. An empty text is a valid ciphertext of zero bytes, so the call
// succeeds with an empty key, and callers still have to parse the key text before relying on it.
TEST(ChainCryptoKeyFile, EmptyCiphertextGivesAnEmptyKey) {
    SortedJson file = fixture("small_without_mac.json");
    file["crypto"]["ciphertext"] = "";
    auto contents = decrypt_key_file(file.dump(), kPassword);
    ASSERT_TRUE(contents.ok()) << contents.message();
    EXPECT_EQ(contents->account, "poolaccount1");
    EXPECT_EQ(contents->private_key_text, "");
}

TEST(ChainCryptoKeyFile, WrongPasswordIsRefusedWhenTheFileCarriesAMac) {
    auto refused = decrypt_key_file(test::read_fixture("small_with_mac.json"), "wrong password");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "wrong password or corrupted key file");
    // A damaged ciphertext is caught the same way.
    SortedJson file = fixture("small_with_mac.json");
    std::string ciphertext = file["crypto"]["ciphertext"];
    // Picks a digit that surely differs from the present one: '0' becomes '1', anything else
    // becomes '0'. The text stays valid hex of the same length, so the refusal has to come from
    // the mac and not from the hex decoder.
    ciphertext[0] = ciphertext[0] == '0' ? '1' : '0';
    file["crypto"]["ciphertext"] = ciphertext;
    EXPECT_EQ(decrypt_key_file(file.dump(), kPassword).message(), "wrong password or corrupted key file");
}

// Without a mac nothing in the file can reveal a wrong password, so decryption reports success.
// Only the checksum inside the key text exposes the mistake, when PrivateKey::from_string refuses
// it.
TEST(ChainCryptoKeyFile, WrongPasswordWithoutMacGivesAGarbledKeyThatDoesNotParse) {
    auto contents = decrypt_key_file(test::read_fixture("small_without_mac.json"), "wrong password");
    ASSERT_TRUE(contents.ok()) << contents.message();
    // The account is stored in clear beside the encrypted part, so it reads correctly under any
    // password.
    EXPECT_EQ(contents->account, "poolaccount1");
    EXPECT_NE(contents->private_key_text, kDevWif);
    // CTR is a stream mode without padding, so the output is as long as the ciphertext whatever
    // the password was.
    EXPECT_EQ(contents->private_key_text.size(), std::string(kDevWif).size());
    EXPECT_FALSE(PrivateKey::from_string(contents->private_key_text).ok());
}

// One row of the refusal tables, also used for raw texts that are not built from a fixture.
struct Refused {
    std::string label;
    // Stays null for the raw texts. expect_refused does not call it, only the loop over edited
    // fixtures does, and calling a null std::function would throw.
    std::function<void(SortedJson&)> change;
    std::string message;  // exact, or a prefix when it ends with '*'
};

// Shared check for one refused text. The ASSERT inside returns from this helper only, so the
// calling loop goes on with its remaining rows.
void expect_refused(const std::string& text, const Refused& c) {
    auto result = decrypt_key_file(text, kPassword);
    ASSERT_FALSE(result.ok()) << c.label;
    const std::string& message = result.message();
    // The empty test comes first because back() on an empty string is undefined. For "json: *" the
    // first six characters, "json: ", are compared and the rest of the message is left open.
    if (!c.message.empty() && c.message.back() == '*')
        EXPECT_EQ(message.substr(0, c.message.size() - 1), c.message.substr(0, c.message.size() - 1))
            << c.label << ": " << message;
    else EXPECT_EQ(message, c.message) << c.label;
    // Whatever the reason for refusal, the message may contain neither the password nor the
    // decrypted key, since messages tend to end up in logs.
    EXPECT_EQ(message.find(kPassword), std::string::npos) << c.label;
    EXPECT_EQ(message.find(kDevWif), std::string::npos) << c.label;
}

// Messages are compared in full, spelling included. They also fix how absent values behave: a
// missing crypto or a null cipher reads as an empty cipher name, a missing version counts as an
// unsupported one, and a value of the wrong type gets a message of its own.
TEST(ChainCryptoKeyFile, RefusedFiles) {
    // The explicit return type matters: without it the lambda would return a copy and the edits
    // would be lost.
    const auto kdf = [](SortedJson& f) -> SortedJson& { return f["crypto"]["kdfparams"]; };
    // The accepted variations show that the fixture uses N = 1024 and r = 8. So p = 4096 gives
    // 2^10 * 2^3 * 2^12 = 2^25, above the work limit of 2^24, and p = 2^27 gives r * p = 2^30,
    // which is no longer below 2^30. With r = 2^20, scrypt's 128 * N * r bytes come to 2^37, far
    // over 512 MiB. For N = 2^62 that product exceeds 64 bits and must still be refused instead of
    // wrapping to a small number.
    const std::vector<Refused> table = {
        {"account missing", [](SortedJson& f) { f.erase("account"); }, "key file: account must be a text"},
        {"account a number", [](SortedJson& f) { f["account"] = 7; }, "key file: account must be a text"},
        {"version text", [](SortedJson& f) { f["version"] = "3"; }, "unsuport version"},
        {"version 4", [](SortedJson& f) { f["version"] = 4; }, "unsuport version"},
        {"version missing", [](SortedJson& f) { f.erase("version"); }, "unsuport version"},
        {"version 3.0", [](SortedJson& f) { f["version"] = 3.0; }, "json: cannot read version as an integer"},
        {"cipher upper case", [](SortedJson& f) { f["crypto"]["cipher"] = "AES-128-CTR"; },
         "cipher not support: AES-128-CTR"},
        {"cipher aes-128-cbc", [](SortedJson& f) { f["crypto"]["cipher"] = "aes-128-cbc"; },
         "cipher not support: aes-128-cbc"},
        {"crypto missing", [](SortedJson& f) { f.erase("crypto"); }, "cipher not support: "},
        {"cipher null", [](SortedJson& f) { f["crypto"]["cipher"] = nullptr; }, "cipher not support: "},
        {"cipher a number", [](SortedJson& f) { f["crypto"]["cipher"] = 1; }, "json: cannot read cipher as a text"},
        {"crypto a list", [](SortedJson& f) { f["crypto"] = SortedJson::array(); },
         "json: cannot read crypto as an object"},
        {"iv odd", [](SortedJson& f) { f["crypto"]["cipherparams"]["iv"] = "abc"; },
         "encoding/hex: odd length hex string (iv)"},
        {"iv bad digit", [](SortedJson& f) { f["crypto"]["cipherparams"]["iv"] = std::string(32, 'g'); },
         "encoding/hex: invalid byte in hex string (iv)"},
        {"iv 15 bytes", [](SortedJson& f) { f["crypto"]["cipherparams"]["iv"] = std::string(30, 'a'); },
         "key file: cipherparams.iv must be 16 bytes"},
        {"iv 17 bytes", [](SortedJson& f) { f["crypto"]["cipherparams"]["iv"] = std::string(34, 'a'); },
         "key file: cipherparams.iv must be 16 bytes"},
        {"ciphertext odd", [](SortedJson& f) { f["crypto"]["ciphertext"] = "abc"; },
         "encoding/hex: odd length hex string (ciphertext)"},
        {"salt odd", [&](SortedJson& f) { kdf(f)["salt"] = "abc"; }, "encoding/hex: odd length hex string (salt)"},
        {"salt missing", [&](SortedJson& f) { kdf(f).erase("salt"); }, "key file: kdfparams.salt must be a text"},
        {"kdf pbkdf2", [](SortedJson& f) { f["crypto"]["kdf"] = "pbkdf2"; }, "unsupported KDF: pbkdf2"},
        {"kdf pbkdf2 without salt",
         [&](SortedJson& f) {
             f["crypto"]["kdf"] = "pbkdf2";
             // With both faults present the salt message wins, which pins the order: the salt is
             // read before the KDF name is judged.
             kdf(f).erase("salt");
         },
         "key file: kdfparams.salt must be a text"},
        {"dklen 0", [&](SortedJson& f) { kdf(f)["dklen"] = 0; }, "key file: kdfparams.dklen must be at least 1"},
        {"dklen text", [&](SortedJson& f) { kdf(f)["dklen"] = "32"; }, "key file: kdfparams.dklen must be a number"},
        {"r 0", [&](SortedJson& f) { kdf(f)["r"] = 0; }, "key file: kdfparams.r must be at least 1"},
        {"p 0", [&](SortedJson& f) { kdf(f)["p"] = 0; }, "key file: kdfparams.p must be at least 1"},
        {"p missing", [&](SortedJson& f) { kdf(f).erase("p"); }, "key file: kdfparams.p must be a number"},
        {"n not a power of two", [&](SortedJson& f) { kdf(f)["n"] = 1000; },
         "scrypt: N must be a power of two greater than 1"},
        {"n negative", [&](SortedJson& f) { kdf(f)["n"] = -1024; }, "scrypt: N must be a power of two greater than 1"},
        {"n 1e30", [&](SortedJson& f) { kdf(f)["n"] = 1e30; }, "key file: kdfparams.n is out of range"},
        {"n 2^63", [&](SortedJson& f) { kdf(f)["n"] = 9223372036854775808ULL; },
         "key file: kdfparams.n is out of range"},
        {"n 2^62 (memory)", [&](SortedJson& f) { kdf(f)["n"] = 1ULL << 62; },
         "scrypt: parameters need more memory than the limit of 512 MiB"},
        {"r huge (memory)", [&](SortedJson& f) { kdf(f)["r"] = 1 << 20; },
         "scrypt: parameters need more memory than the limit of 512 MiB"},
        {"p huge", [&](SortedJson& f) { kdf(f)["p"] = 1 << 27; }, "scrypt: r * p must be below 2^30"},
        {"p 4096 (work)", [&](SortedJson& f) { kdf(f)["p"] = 4096; },
         "scrypt: parameters need more work than the limit of N * r * p = 2^24"},
        {"mac odd", [](SortedJson& f) { f["crypto"]["mac"] = "abc"; }, "encoding/hex: odd length hex string (mac)"},
        {"mac short", [](SortedJson& f) { f["crypto"]["mac"] = "abcd"; }, "key file: mac must be 32 bytes"},
        {"mac a number", [](SortedJson& f) { f["crypto"]["mac"] = 5; }, "key file: mac must be a text"},
    };
    for (const auto& c : table) {
        SortedJson file = fixture("small_with_mac.json");
        c.change(file);
        expect_refused(file.dump(), c);
    }
    // Texts that are not JSON objects, and versions only the raw text can write.
    const std::string good = test::read_fixture("small_with_mac.json");
    std::string exponent = good;
    // The pattern is 12 characters long, including the 3. The edit is made on the raw text because
    // a number set through SortedJson would not be dumped as 3e0. If the pattern were absent,
    // replace would throw, so the case cannot silently test an unchanged file.
    exponent.replace(exponent.find("\"version\": 3"), 12, "\"version\": 3e0");
    // Texts the parser rejects are matched by prefix only, which keeps its detailed wording out of
    // the test. The list is valid JSON, gets past the parser and so has an exact message.
    const std::vector<std::pair<std::string, Refused>> raw = {
        {"not json", {"not json", nullptr, "json: *"}},
        {"", {"empty", nullptr, "json: *"}},
        {"[1,2,3]", {"a list", nullptr, "json: the key file is not a JSON object"}},
        {good.substr(0, good.size() / 2), {"truncated", nullptr, "json: *"}},
        {exponent, {"version 3e0", nullptr, "json: cannot read version as an integer"}},
    };
    for (const auto& [text, c] : raw) expect_refused(text, c);
}

}  // namespace
}  // namespace jox::chain
