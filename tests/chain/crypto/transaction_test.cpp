// Transaction packing against hand-assembled bytes, unpacking, digest, reference block and push body.
#include "chain/crypto/transaction.hpp"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include "frame/hex.hpp"
#include "frame/json.hpp"
#include "test_support.hpp"

namespace jox::chain {
namespace {

using test::hex_bytes;

constexpr char kChainId[] = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906";
constexpr char kDevWif[] = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";

// The multi-byte values are made of unequal bytes, so a wrong byte order shows up in the packed
// result.
Transaction sample() {
    Transaction trx;
    trx.expiration = 1700000000;
    trx.ref_block_num = 0x1234;
    trx.ref_block_prefix = 0xdeadbeef;
    // 300 needs two varuint32 bytes: the low seven bits, 0x2c, with the continuation bit give ac,
    // and the remaining 300 >> 7 = 2 gives 02.
    trx.max_net_usage_words = 300;
    trx.max_cpu_usage_ms = 5;
    trx.delay_sec = 0;
    trx.actions.push_back({"eosio.token", "transfer", {{"eosio", "active"}}, std::string("\x01\x02\x03\x04", 4)});
    return trx;
}

// Field by field, little-endian, names as uint64, lengths as varuint32.
const std::string kSamplePacked =
    "00f15365"          // expiration 1700000000
    "3412"              // ref_block_num 0x1234
    "efbeadde"          // ref_block_prefix 0xdeadbeef
    "ac02"              // max_net_usage_words 300 (varuint32)
    "05"                // max_cpu_usage_ms
    "00"                // delay_sec (varuint32)
    "00"                // context-free actions: none
    "01"                // one action
    "00a6823403ea3055"  // account eosio.token
    "000000572d3ccdcd"  // name transfer
    "01"                // one authorization
    "0000000000ea3055"  // actor eosio
    "00000000a8ed3232"  // permission active
    "0401020304"        // data: 4 bytes
    "00";               // extensions: none

TEST(ChainCryptoTransaction, PacksToTheHandAssembledBytes) {
    auto packed = pack(sample());
    ASSERT_TRUE(packed.ok()) << packed.message();
    EXPECT_EQ(to_hex(packed.value()), kSamplePacked);
    // The id is computed from the packed bytes, so any change to the packing changes it as well.
    EXPECT_EQ(transaction_id(packed.value()), "9a1ec6c36a48eb35ea35fb69fa9213b0411468b7cb7aad0521b582cb4f11463c");
}

// Extends the sample with the parts it leaves empty, so that every list has at least one entry to
// restore.
TEST(ChainCryptoTransaction, UnpackRestoresEveryField) {
    Transaction trx = sample();
    // The smallest value that needs five varuint32 bytes, since four bytes carry 4 * 7 = 28 bits.
    trx.delay_sec = 1u << 28;
    trx.context_free_actions.push_back({"quv.token", "bill", {}, ""});
    // 200 bytes of data push the length prefix past 127 and so into a second byte, and the two
    // authorizations check that their order is kept.
    trx.actions.push_back(
        {"quv.token", "addmerkle", {{"poolaccount1", "active"}, {"a", "owner"}}, std::string(200, 'x')});
    trx.extensions.push_back({7, "ext"});
    auto packed = pack(trx);
    ASSERT_TRUE(packed.ok());
    auto back = unpack(packed.value());
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->expiration, trx.expiration);
    EXPECT_EQ(back->ref_block_num, trx.ref_block_num);
    EXPECT_EQ(back->ref_block_prefix, trx.ref_block_prefix);
    EXPECT_EQ(back->max_net_usage_words, trx.max_net_usage_words);
    EXPECT_EQ(back->max_cpu_usage_ms, trx.max_cpu_usage_ms);
    EXPECT_EQ(back->delay_sec, trx.delay_sec);
    ASSERT_EQ(back->actions.size(), 2u);
    EXPECT_EQ(back->actions[1].account, "quv.token");
    EXPECT_EQ(back->actions[1].name, "addmerkle");
    ASSERT_EQ(back->actions[1].authorization.size(), 2u);
    EXPECT_EQ(back->actions[1].authorization[1].actor, "a");
    EXPECT_EQ(back->actions[1].authorization[1].permission, "owner");
    EXPECT_EQ(back->actions[1].data, std::string(200, 'x'));
    ASSERT_EQ(back->context_free_actions.size(), 1u);
    EXPECT_EQ(back->context_free_actions[0].name, "bill");
    ASSERT_EQ(back->extensions.size(), 1u);
    EXPECT_EQ(back->extensions[0].type, 7);
    EXPECT_EQ(back->extensions[0].data, "ext");
    // Packing the result again also covers the fields that are not compared one by one above.
    EXPECT_EQ(pack(back.value()).value(), packed.value());
}

TEST(ChainCryptoTransaction, UnpackRefusesDamagedInput) {
    // The cuts below rely on the layout. The fixed fields take 4 + 2 + 4 = 10 bytes, so
    // max_net_usage_words starts at offset 10. Its two bytes and one each for max_cpu_usage_ms and
    // delay_sec put the context-free action count at offset 14.
    const std::string packed = hex_bytes(kSamplePacked);
    // Each proper prefix, the empty one included, ends inside a field or before a required list
    // and must be refused.
    for (std::size_t cut = 0; cut < packed.size(); ++cut)
        EXPECT_FALSE(unpack(packed.substr(0, cut)).ok()) << "cut at " << cut;
    EXPECT_EQ(unpack(packed + "x").message(), "transaction: trailing bytes after the extensions");
    // A list length far beyond the data is refused, not allocated.
    std::string huge_list = packed.substr(0, 14) + hex_bytes("ffffffff0f");
    // ffffffff0f encodes 2^32 - 1 entries with no data behind them.
    EXPECT_FALSE(unpack(huge_list).ok());
    // A varuint32 longer than five bytes.
    EXPECT_FALSE(unpack(packed.substr(0, 10) + hex_bytes("ffffffffff7f")).ok());
    // Random bytes and random single-byte damage: an answer either way, never a crash.
    for (int i = 0; i < 2000; ++i) {
        unsigned char noise[64];
        ASSERT_EQ(RAND_bytes(noise, sizeof noise), 1);
        (void)unpack(std::string(reinterpret_cast<const char*>(noise), 1 + noise[0] % 63));
        std::string damaged = packed;
        // The packed sample is 55 bytes long, so one random byte can select any position. The new
        // byte may equal the old one or only change a value, which is why a successful unpack is
        // accepted too.
        damaged[noise[1] % damaged.size()] = static_cast<char>(noise[2]);
        auto result = unpack(damaged);
        // What unpacks packs again; a varuint written with needless bytes (0xac 0x00) comes back minimal.
        if (result.ok()) {
            auto repacked = pack(result.value());
            ASSERT_TRUE(repacked.ok());
            // Compares two packings with each other and not with the damaged input, because the
            // input may spell a varuint in a longer way than pack does.
            EXPECT_EQ(pack(unpack(repacked.value()).value()).value(), repacked.value());
        }
    }
}

TEST(ChainCryptoTransaction, PackRefusesInvalidNames) {
    // The same name rules apply in four places, and the prefix of the message tells which field
    // was at fault.
    const std::pair<Action, std::string> table[] = {
        {{"Quv.token", "bill", {}, ""}, "action account: invalid name: only . 1-5 a-z are allowed"},
        {{"quv.token", "bill!", {}, ""}, "action name: invalid name: only . 1-5 a-z are allowed"},
        {{"quv.token", "bill", {{"pool account", "active"}}, ""},
         "authorization actor: invalid name: only . 1-5 a-z are allowed"},
        {{"quv.token", "bill", {{"pool", "active."}}, ""}, "authorization permission: invalid name: trailing dot"},
    };
    for (const auto& [action, message] : table) {
        Transaction trx;
        trx.actions.push_back(action);
        auto packed = pack(trx);
        ASSERT_FALSE(packed.ok());
        EXPECT_EQ(packed.message(), message);
    }
}

// The digest is SHA-256 over the 32-byte chain id, the packed transaction and 32 zero bytes that
// stand for absent context-free data.
TEST(ChainCryptoTransaction, SigningDigestCoversChainIdPackedAndZeroContextFreeHash) {
    const std::string packed = hex_bytes(kSamplePacked);
    auto digest = signing_digest(kChainId, packed);
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(to_hex(digest->data(), digest->size()),
              "eb585648d1b7b28066782a9fcb195fc532db05e9ee4d05437ec66d4644b8b319");
    EXPECT_FALSE(signing_digest("abcd", packed).ok());
    // Right length but not hex, whereas the neighbouring lines use valid hex that is too short and
    // too long. The chain id must pass both checks.
    EXPECT_FALSE(signing_digest(std::string(64, 'g'), packed).ok());
    EXPECT_FALSE(signing_digest(std::string(kChainId) + "00", packed).ok());
}

TEST(ChainCryptoTransaction, ReferenceBlockComesFromTheHeadBlockId) {
    Transaction trx;
    // Block number 0x0001e240 (123456) in the first four bytes, big-endian.
    auto status = set_reference_block(trx, "0001e2403c4f8a0b9d1e2f3a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e");
    ASSERT_TRUE(status.ok());
    // Only the low 16 bits of the block number are kept: 0x0001e240 becomes 0xe240.
    EXPECT_EQ(trx.ref_block_num, 0xe240);
    // The prefix is read little-endian from bytes 8 to 11 of the id: 9d 1e 2f 3a gives 0x3a2f1e9d.
    EXPECT_EQ(trx.ref_block_prefix, 0x3a2f1e9du);
    EXPECT_FALSE(set_reference_block(trx, "0001e240").ok());
    // One digit short of a full 64-digit block id.
    EXPECT_FALSE(set_reference_block(trx, std::string(63, '0')).ok());
}

TEST(ChainCryptoTransaction, SignedPushBodyVerifiesAgainstTheSigner) {
    auto key = PrivateKey::from_string(kDevWif);
    ASSERT_TRUE(key.ok());
    const std::string packed = pack(sample()).value();
    const Digest digest = signing_digest(kChainId, packed).value();
    const Signature signature = key->sign(digest).value();

    // Parsed before comparing, so this check is about members and values and not about the layout
    // of the text.
    const auto body = SortedJson::parse(packed_transaction_json({signature}, packed));
    const SortedJson expected = {{"signatures", {signature.to_string()}},
                                 {"compression", "none"},
                                 {"packed_context_free_data", ""},
                                 {"packed_trx", kSamplePacked}};
    EXPECT_EQ(body, expected);
    // What a node does with the body: decode, digest, recover.
    auto received = unpack(from_hex(body["packed_trx"].get<std::string>()).value());
    ASSERT_TRUE(received.ok());
    // Recovery uses the texts taken from the body, so it also shows that the signature survives
    // being written as JSON.
    auto recovered = Signature::from_string(body["signatures"][0].get<std::string>())->recover(digest);
    ASSERT_TRUE(recovered.ok());
    EXPECT_EQ(recovered.value(), key->public_key());
    // Compared as raw text, which also pins the member order and the absence of spaces. Without
    // signatures the list is still written, as an empty one.
    EXPECT_EQ(packed_transaction_json({}, ""),
              R"({"signatures":[],"compression":"none","packed_context_free_data":"","packed_trx":""})");
}

}  // namespace
}  // namespace jox::chain
