// The pieces of the chain start-up and the sync tasks that need no peer: nonce texts, bill figures,
// gateway answers and node addresses, password files, chain-info answers, indexer times.
#include <gtest/gtest.h>

#include "chain/sync/bill_sync.hpp"
#include "chain/sync/chain_info_sync.hpp"
#include "chain/sync/challenge_sync.hpp"
#include "chain/sync/gateway.hpp"
#include "chain/sync/indexer_time.hpp"
#include "chain/sync/key_loading.hpp"
#include "chain/sync/nonce_parts.hpp"
#include "chain/sync/sync_rig.hpp"
#include "frame/json.hpp"
#include "frame/temp_dir.hpp"
#include "source_paths.hpp"

namespace jox::chain::sync {
namespace {

// Missing parts stay empty or 0, and a number that does not parse becomes 0 without harming the
// other parts. An empty part keeps its place, so "n1##3" has the index 3. A fifth part voids the
// whole text: even the first four are dropped.
TEST(NonceParts, SplitsUpToFourParts) {
    struct Case {
        std::string text;
        std::string nonce, cid;
        int64_t idx, version;
    };
    const Case cases[] = {
        {"", "", "", 0, 0},
        {"n1", "n1", "", 0, 0},
        {"n1#cidA", "n1", "cidA", 0, 0},
        {"n1#cidA#7", "n1", "cidA", 7, 0},
        {"n1#cidA#7#2", "n1", "cidA", 7, 2},
        {"n1#cidA#7#2#x", "", "", 0, 0},
        {"n1#cidA#seven#v2", "n1", "cidA", 0, 0},
        {"n1##3", "n1", "", 3, 0},
    };
    for (const auto& c : cases) {
        auto parts = split_nonce(c.text);
        // The input text is printed with each failure, since all cases share these lines.
        EXPECT_EQ(parts.nonce, c.nonce) << c.text;
        EXPECT_EQ(parts.cid, c.cid) << c.text;
        EXPECT_EQ(parts.idx, c.idx) << c.text;
        EXPECT_EQ(parts.version, c.version) << c.text;
    }
}

// Length and digits both count: 63 zeros are too short, and 63 zeros with a final 1 have the right
// length but one digit that differs. An empty root does not pass as the zero root either.
TEST(ChallengeRoots, OnlySixtyFourZerosMeanNoPreviousRoot) {
    EXPECT_TRUE(is_zero_root(std::string(64, '0')));
    EXPECT_FALSE(is_zero_root(""));
    EXPECT_FALSE(is_zero_root(std::string(63, '0')));
    EXPECT_FALSE(is_zero_root(std::string(63, '0') + "1"));
}

TEST(BillFigures, AssetPriceAndNumbers) {
    EXPECT_EQ(asset_text(number_or_zero("600"), number_or_zero("400")), "1000");
    // A text with anything after the number counts as 0 as a whole, so the sum is 0 + 400 and not
    // 1000.
    EXPECT_EQ(asset_text(number_or_zero("600 PST"), number_or_zero("400")), "400");
    EXPECT_EQ(asset_text(0.5, 0), "0");  // ties to even, as printf writes them
    EXPECT_EQ(asset_text(1.5, 0), "2");
    EXPECT_EQ(number_or_zero("2.5"), 2.5);
    EXPECT_EQ(number_or_zero(""), 0);
    // The price is an integer in ten-thousandths. The plain text form drops trailing zeros, so
    // 120000 gives "12", while to_fixed(4) keeps four decimals.
    EXPECT_EQ(bill_price(1234).to_string(), "0.1234");
    EXPECT_EQ(bill_price(5).to_fixed(4).value(), "0.0005");
    EXPECT_EQ(bill_price(120000).to_string(), "12");
}

TEST(Gateway, NodeAddressFromHostAndPort) {
    struct Case {
        std::string host;
        int32_t port;
        std::string url;  // empty: refused
    };
    // A host without a scheme gets https, while a given http or https is kept. Other schemes and
    // an empty host are refused. The port is written out even when it is the default of the
    // scheme, as with 443.
    const Case cases[] = {
        {"node.example", 8888, "https://node.example:8888"},
        {"http://node.example", 8888, "http://node.example:8888"},
        {"https://node.example", 443, "https://node.example:443"},
        {"ftp://node.example", 21, ""},
        {"", 8888, ""},
    };
    for (const auto& c : cases) {
        GatewayClient gateway;
        gateway.hostname = c.host;
        gateway.port = c.port;
        auto url = node_url(gateway);
        if (c.url.empty()) {
            EXPECT_FALSE(url.ok()) << c.host;
        } else {
            // Ends the test on a refusal, because the next line reads the address.
            ASSERT_TRUE(url.ok()) << c.host << ": " << url.message();
            EXPECT_EQ(*url, c.url);
        }
    }
}

TEST(Gateway, ConfiguredEndpointsOnlyForExactlySlashOneDotOne) {
    proto::ChainConfig chain;
    chain.set_searchapi("http://indexer.local/graphql");
    chain.set_host("http://node.local");
    chain.set_port(8888);
    chain.set_infoapi("http://node.local:8888/v1/chain");
    // The values are set by position: the third is the host name, the fourth the port, the sixth
    // the search address and the seventh the info address. The marker is looked for in the search
    // address, and a match replaces all four from the configuration.
    GatewayClient exact{"", "", "http://gw-node", 1, "", "/1.1", "http://gw-info"};
    apply_configured_endpoints(exact, chain);
    EXPECT_EQ(exact.search_api, "http://indexer.local/graphql");
    EXPECT_EQ(exact.hostname, "http://node.local");
    EXPECT_EQ(exact.port, 8888);
    EXPECT_EQ(exact.info_api, "http://node.local:8888/v1/chain");
    // The marker must be the whole text. "/1.1x" merely starts with it, so the gateway's own
    // values stay.
    GatewayClient longer{"", "", "http://gw-node", 1, "", "/1.1x", "http://gw-info"};
    apply_configured_endpoints(longer, chain);
    EXPECT_EQ(longer.search_api, "/1.1x");
    EXPECT_EQ(longer.hostname, "http://gw-node");
}

TEST(Gateway, AnswerDecoding) {
    // The unknown key "extra" is there to show that additions to the gateway's answer do not break
    // the decoding.
    auto good = decode_gateway(SortedJson::parse(
        R"({"client":{"hostname":"http://127.0.0.1","port":8888,"searchApi":"s","infoApi":"i","extra":1},"openAccount":true})"));
    ASSERT_TRUE(good.ok()) << good.message();
    EXPECT_EQ(good->client.port, 8888);
    EXPECT_EQ(good->client.search_api, "s");
    EXPECT_TRUE(good->open_account);
    // In turn: an answer that is no object, a client that is no object, no client at all, a port
    // given as text, a port of 2^32 that does not fit 32 bits, and a host name that is a number. A
    // wrong type is an error and is not converted.
    for (const char* bad : {R"([])", R"({"client":"x"})", R"({"other":{}})", R"({"client":{"port":"8888"}})",
                            R"({"client":{"port":4294967296}})", R"({"client":{"hostname":5}})"}) {
        EXPECT_FALSE(decode_gateway(SortedJson::parse(bad)).ok()) << bad;
    }
}

TEST(KeyLoading, PasswordFileLosesOnlyOuterNewlines) {
    jox::testing::TempDir dir;
    struct Case {
        std::string content, password;
    };
    // Line feeds are stripped at both ends and nothing else is: a carriage return stays part of
    // the password, as does a space inside it. A file of newlines alone is read successfully as an
    // empty password.
    const Case cases[] = {{"pw\n\n", "pw"}, {"\n\npw\n", "pw"}, {"pw\r\n", "pw\r"}, {"p w\n", "p w"}, {"\n\n", ""}};
    for (const auto& c : cases) {
        auto read = read_passwd(dir.write("pwd", c.content));
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(*read, c.password);
    }
    // An empty path is an error here and does not mean an empty password; that reading of it
    // belongs to load_pool_key.
    auto none = read_passwd("");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "pwdFile must exists");
    EXPECT_FALSE(read_passwd(dir.file("missing")).ok());
}

TEST(KeyLoading, KeyFileAndPassword) {
    jox::testing::TempDir dir;
    const std::string key = std::string(JOX_SOURCE_DIR) + "/tests/chain/crypto/fixtures/small_with_mac.json";
    proto::ChainConfig chain;
    chain.set_keystore(key);
    chain.set_pwdfile(dir.write("pwd", "correct horse battery\n"));
    auto loaded = load_pool_key(chain);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    // The account name comes out of the key file, as the configuration set up here does not
    // mention it.
    EXPECT_EQ(loaded->account, "poolaccount1");
    // Comparing the public key shows that the private key was really decrypted, which the account
    // name alone would not prove.
    EXPECT_EQ(loaded->key.public_key().to_string(), "QU6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV");

    chain.set_pwdfile(dir.write("pwd", "wrong password\n"));
    EXPECT_FALSE(load_pool_key(chain).ok());
    chain.set_pwdfile("");  // no password file: an empty password, which this key file refuses
    EXPECT_FALSE(load_pool_key(chain).ok());
    chain.set_keystore(dir.file("missing.json"));
    EXPECT_FALSE(load_pool_key(chain).ok());
}

TEST(ChainInfoAnswer, NumbersAsTextsAndMissingKeys) {
    // The answer mixes both forms: the block numbers are JSON numbers and the two weights are
    // texts. The weights differ by one, so swapping the two fields would be noticed.
    auto info = decode_chain_info(testing::node_info("abc", 77));
    ASSERT_TRUE(info.ok()) << info.message();
    EXPECT_EQ(info->chain_id, "abc");
    EXPECT_EQ(info->head_block_num, 77);
    EXPECT_EQ(info->total_cpu_weight, 5000000000000);
    EXPECT_EQ(info->total_net_weight, 5000000000001);
    EXPECT_EQ(info->server_full_version_string, "v2.0.13-full");
    // Unknown keys are skipped and missing ones leave their field at zero, so a node that reports
    // less is still accepted.
    auto partial = decode_chain_info(SortedJson{{"chain_id", "abc"}, {"unknown", 1}});
    ASSERT_TRUE(partial.ok());
    EXPECT_EQ(partial->head_block_num, 0);
    // What is present must fit, though. An array, a text that is only partly a number, a number
    // where a text is due and a fraction are each refused.
    for (const SortedJson& bad : {SortedJson::array(), SortedJson{{"head_block_num", "12x"}},
                                  SortedJson{{"chain_id", 5}}, SortedJson{{"head_block_num", 1.5}}}) {
        EXPECT_FALSE(decode_chain_info(bad).ok()) << bad.dump();
    }
}

TEST(IndexerTime, ZonesBecomeUtc) {
    // An offset ahead of UTC is subtracted, 08:00 - 8:00 = 00:00. One behind it is added, so 22:30
    // + 1:30 passes midnight and lands in the next year.
    EXPECT_EQ(timestamp_from_rfc3339("2024-01-01T08:00:00+08:00")->to_rfc3339(), "2024-01-01T00:00:00Z");
    EXPECT_EQ(timestamp_from_rfc3339("2024-01-01T00:00:00.5Z")->to_rfc3339(), "2024-01-01T00:00:00.5Z");
    EXPECT_EQ(timestamp_from_rfc3339("2023-12-31T22:30:00-01:30")->to_rfc3339(), "2024-01-01T00:00:00Z");
    // A blank in place of the T, with no zone given, is refused; the time is not assumed to be
    // UTC.
    EXPECT_FALSE(timestamp_from_rfc3339("2024-01-01 00:00:00").ok());
    EXPECT_FALSE(timestamp_from_rfc3339("").ok());
}

}  // namespace
}  // namespace jox::chain::sync
