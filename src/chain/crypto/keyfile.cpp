/*
 * Decrypts a password-protected JSON key file. The text is parsed, account and version are
 * checked, read_crypto collects the typed fields, and decrypt derives a key, checks the MAC and
 * runs the cipher. The 32 derived bytes are split: the first 16 are the AES key, the last 16 go
 * into the MAC. The order of the checks decides which error a file with several faults reports, so
 * moving one changes what callers see.
 */
#include "chain/crypto/keyfile.hpp"

#include <cmath>
#include <cstdint>

#include <openssl/crypto.h>

#include "chain/crypto/aes_ctr.hpp"
#include "chain/crypto/hashes.hpp"
#include "chain/crypto/scrypt.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

constexpr std::size_t kAesKeySize = 16;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kMacSize = 32;

void wipe(std::string& bytes) { OPENSSL_cleanse(bytes.data(), bytes.size()); }

// The typed reading of the file: texts absent or null read as empty; any other type is an error.
struct CryptoFields {
    std::string cipher, ciphertext, iv, kdf;
    // Starts as an empty object, so a file without kdfparams fails in derive_key with the error
    // for a missing salt.
    SortedJson kdfparams = SortedJson::object();
    // Points into the JSON passed to read_crypto, which must outlive this struct.
    const SortedJson* mac = nullptr;  // the MAC member when present and not null
};

// Absent, null and "not an object at all" give the same null result. Otherwise the pointer refers
// into object and lives only as long as it does.
const SortedJson* member(const SortedJson& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Leaves out untouched when the member is absent. Missing names are caught later, when decrypt and
// derive_key compare the cipher and KDF with the supported ones.
Status read_text(const SortedJson& object, const char* name, std::string& out) {
    const SortedJson* value = member(object, name);
    if (value == nullptr) return {};
    if (!value->is_string()) return make_error(std::string("json: cannot read ") + name + " as a text");
    out = value->get<std::string>();
    return {};
}

Result<CryptoFields> read_crypto(const SortedJson& file) {
    CryptoFields fields;
    const SortedJson* crypto = member(file, "crypto");
    // Not an error yet: the empty fields make decrypt fail on the cipher name.
    if (crypto == nullptr) return fields;
    if (!crypto->is_object()) return make_error("json: cannot read crypto as an object");
    for (auto [name, out] : {std::pair{"cipher", &fields.cipher}, std::pair{"ciphertext", &fields.ciphertext},
                             std::pair{"kdf", &fields.kdf}})
        if (auto s = read_text(*crypto, name, *out); !s) return s.error();
    if (const SortedJson* params = member(*crypto, "cipherparams")) {
        if (!params->is_object()) return make_error("json: cannot read cipherparams as an object");
        if (auto s = read_text(*params, "iv", fields.iv); !s) return s.error();
    }
    if (const SortedJson* params = member(*crypto, "kdfparams")) {
        if (!params->is_object()) return make_error("json: cannot read kdfparams as an object");
        fields.kdfparams = *params;
    }
    // The type is not checked here. check_mac refuses a MAC that is not a text, and by then the
    // key has been derived.
    fields.mac = member(*crypto, "mac");
    return fields;
}

// A JSON number as an integer, any fraction dropped toward zero.
Result<std::int64_t> ensure_int(const SortedJson& params, const char* name) {
    const SortedJson* value = member(params, name);
    if (value == nullptr || !value->is_number())
        return make_error(std::string("key file: kdfparams.") + name + " must be a number");
    // Unsigned numbers count as integers too, so they are kept out here and range-checked below.
    // Read directly as signed, a value of 2^63 or more would not fit.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return make_error(std::string("key file: kdfparams.") + name + " is out of range");
        return static_cast<std::int64_t>(u);
    }
    // Converting a double that is infinite, not a number or out of range to an integer is
    // undefined, so the test must come before the cast.
    const double d = std::trunc(value->get<double>());
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return make_error(std::string("key file: kdfparams.") + name + " is out of range");
    return static_cast<std::int64_t>(d);
}

Result<std::int64_t> ensure_positive(const SortedJson& params, const char* name) {
    auto value = ensure_int(params, name);
    // Sees the number after truncation: 0.9 counts as 0 and is refused, 1.9 passes as 1.
    if (value && value.value() < 1)
        return make_error(std::string("key file: kdfparams.") + name + " must be at least 1");
    return value;
}

// Adds the member's name to the hex error, so that a bad salt, IV, ciphertext or MAC can be told
// apart.
Result<std::string> decode_hex_member(std::string_view text, const char* name) {
    auto bytes = from_hex(text);
    if (!bytes) return make_error(bytes.message() + " (" + name + ")");
    return bytes;
}

// The derived key into `out`: salt and dklen are read before the KDF name is checked.
Status derive_key(const CryptoFields& fields, std::string_view password, Digest& out) {
    const SortedJson* salt_text = member(fields.kdfparams, "salt");
    if (salt_text == nullptr || !salt_text->is_string()) return make_error("key file: kdfparams.salt must be a text");
    auto salt = decode_hex_member(salt_text->get_ref<const std::string&>(), "salt");
    if (!salt) return salt.error();
    // Only its first 16 bytes are used, whatever the length; it needs no other check.
    if (auto dklen = ensure_positive(fields.kdfparams, "dklen"); !dklen) return dklen.error();
    if (fields.kdf != "scrypt") return make_error("unsupported KDF: " + fields.kdf);
    auto n = ensure_int(fields.kdfparams, "n");
    if (!n) return n.error();
    auto r = ensure_positive(fields.kdfparams, "r");
    if (!r) return r.error();
    auto p = ensure_positive(fields.kdfparams, "p");
    if (!p) return p.error();
    // Must come before the cast, which would turn -1 into 18446744073709551615. Because n is read
    // with ensure_int, 0 gets past this test and goes on to scrypt32.
    if (n.value() < 0) return make_error("scrypt: N must be a power of two greater than 1");
    const ScryptParams params{static_cast<std::uint64_t>(n.value()), static_cast<std::uint64_t>(r.value()),
                              static_cast<std::uint64_t>(p.value())};
    return scrypt32(password, salt.value(), params, out);
}

// keccak256(derived[16:32] || ciphertext) must equal the file's MAC.
Status check_mac(const SortedJson& mac, const Digest& derived, std::string_view ciphertext) {
    if (!mac.is_string()) return make_error("key file: mac must be a text");
    auto expected = decode_hex_member(mac.get_ref<const std::string&>(), "mac");
    if (!expected) return expected.error();
    // The comparison below reads 32 bytes from expected, so a shorter value has to be refused
    // first.
    if (expected.value().size() != kMacSize) return make_error("key file: mac must be 32 bytes");
    // Bytes 16 to 31 of the derived key; the AES key is the other half. The MAC covers the
    // ciphertext, so a wrong password shows before anything is decrypted.
    std::string input(reinterpret_cast<const char*>(derived.data()) + 16, 16);
    input.append(ciphertext);
    const Digest actual = keccak256(input);
    wipe(input);
    // The time CRYPTO_memcmp takes does not depend on where the first difference lies.
    if (CRYPTO_memcmp(actual.data(), expected.value().data(), kMacSize) != 0)
        return make_error("wrong password or corrupted key file");
    return {};
}

Result<std::string> decrypt(const CryptoFields& fields, std::string_view password) {
    // Cipher, IV and ciphertext are checked before derive_key, so a malformed file fails without
    // the cost of scrypt.
    if (fields.cipher != "aes-128-ctr") return make_error("cipher not support: " + fields.cipher);
    auto iv = decode_hex_member(fields.iv, "iv");
    if (!iv) return iv.error();
    if (iv.value().size() != kIvSize) return make_error("key file: cipherparams.iv must be 16 bytes");
    auto ciphertext = decode_hex_member(fields.ciphertext, "ciphertext");
    if (!ciphertext) return ciphertext.error();
    Digest key{};
    if (auto derived = derive_key(fields, password, key); !derived) return derived.error();
    // A default Status means success, which is how a file without a MAC goes on to decryption.
    Status mac_ok = fields.mac ? check_mac(*fields.mac, key, ciphertext.value()) : Status{};
    // A MAC failure is carried in plain instead of returned at once, so that both outcomes pass
    // the wipe of the key below.
    Result<std::string> plain = mac_ok ? aes_ctr_xor({reinterpret_cast<const char*>(key.data()), kAesKeySize},
                                                     ciphertext.value(), iv.value())
                                       : Result<std::string>(mac_ok.error());
    OPENSSL_cleanse(key.data(), key.size());
    return plain;
}

Result<SortedJson> parse_object(std::string_view text) {
    SortedJson file;
    // The parser reports through exceptions; they stay inside this function.
    try {
        file = SortedJson::parse(text);
    } catch (const SortedJson::exception& e) {
        return make_error(std::string("json: ") + e.what());
    }
    // Valid JSON such as [] or 3 parses without an exception and is refused here.
    if (!file.is_object()) return make_error("json: the key file is not a JSON object");
    return file;
}

}  // namespace

KeyFileContents::~KeyFileContents() { wipe(private_key_text); }

Result<KeyFileContents> decrypt_key_file(std::string_view json, std::string_view password) {
    auto file = parse_object(json);
    if (!file) return file.error();
    // account and version point into file, which stays alive and unchanged until the end of the
    // function.
    const SortedJson* account = member(file.value(), "account");
    if (account == nullptr || !account->is_string()) return make_error("key file: account must be a text");
    const SortedJson* version = member(file.value(), "version");
    // Comparing as a double sorts the errors: 4 or the text "3" is an unsupported version, while
    // 3.0 passes here and fails the integer test below.
    if (version == nullptr || !version->is_number() || version->get<double>() != 3.0)
        return make_error("unsuport version");
    // The typed reading: the version must be written as an integer (3.0 and 3e0 are refused here).
    if (!version->is_number_integer()) return make_error("json: cannot read version as an integer");
    auto fields = read_crypto(file.value());
    if (!fields) return fields.error();
    auto plain = decrypt(fields.value(), password);
    if (!plain) return plain.error();
    KeyFileContents contents;
    contents.account = account->get<std::string>();
    // From here the key text belongs to contents, whose destructor wipes it.
    contents.private_key_text = std::move(plain.value());
    return contents;
}

}  // namespace jox::chain
