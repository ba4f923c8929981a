/*
 * Checks the small helpers shared by the program: random text, endpoint parsing, loose number
 * conversion, duplicate removal, rounding and address checks. Most tests call one helper with
 * fixed inputs, and two larger sets run as parameterized tables, one case per row. The name
 * lookups take a resolver as an argument, so apart from one local name they need no network.
 */
#include "frame/utils.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "frame/json.hpp"
#include "frame/net_address.hpp"

namespace {

using namespace jox::frame;

// A length of 0 is a success with empty text, not an error.
TEST(FrameRandSeq, LengthAndAlphabet) {
    for (int n : {0, 1, 12, 300}) {
        auto text = rand_seq(n);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text->size(), static_cast<size_t>(n));
        for (char c : *text) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    }
    // Two equal texts of 32 random characters are practically impossible, so equality here would
    // mean that the generator repeats itself.
    EXPECT_NE(*rand_seq(32), *rand_seq(32));
}

TEST(FrameGenerateMinerPoolId, SeventyCharactersOfLowerHex) {
    auto id = generate_miner_pool_id();
    ASSERT_TRUE(id.ok());
    // The fixed prefix has 6 characters, which leaves 64 hex digits.
    ASSERT_EQ(id->size(), 70u);
    EXPECT_EQ(id->substr(0, 6), "jox486");
    for (char c : id->substr(6)) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << c;
}

// With a null host the row expects a failure; if the error is null too, the message is left
// unchecked.
struct EndpointCase {
    const char* input;
    const char* host;  // nullptr: error
    bool tls;
    const char* error;
};

// GoogleTest finds this by argument type and uses it to show the row by its input; otherwise it
// would print the struct's raw bytes.
void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.input; }

class FrameGatewayEndpointTable : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(FrameGatewayEndpointTable, Parses) {
    const EndpointCase& c = GetParam();
    auto parsed = parse_gateway_endpoint(c.input);
    if (!c.host) {
        ASSERT_FALSE(parsed.ok()) << c.input;
        if (c.error) {
            EXPECT_EQ(parsed.message(), c.error);
        }
        return;
    }
    ASSERT_TRUE(parsed.ok()) << c.input << ": " << parsed.message();
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->tls, c.tls);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, FrameGatewayEndpointTable,
    ::testing::Values(EndpointCase{"gateway.example:8888", "gateway.example:8888", true, nullptr},
                      EndpointCase{"http://gw.example", "gw.example", false, nullptr},
                      EndpointCase{"HTTP://gw.example:80/path?q=1", "gw.example:80", false, nullptr},
                      EndpointCase{"https://10.0.0.1:443/x", "10.0.0.1:443", true, nullptr},
                      EndpointCase{"https://[::1]:8443", "[::1]:8443", true, nullptr},
                      EndpointCase{"ftp://files.example", nullptr, false, "Unrecognized scheme ftp"},
                      EndpointCase{"http://bad host", nullptr, false, nullptr}));

TEST(FrameContainArray, ListsArraysAndMaps) {
    std::vector<std::string> names{"a", "b"};
    EXPECT_TRUE(contain_array(std::string("b"), names));
    EXPECT_FALSE(contain_array(std::string("c"), names));
    std::array<int64_t, 3> numbers{1, 2, 3};
    EXPECT_TRUE(contain_array(int64_t{2}, numbers));
    EXPECT_FALSE(contain_array(2, numbers));  // int is not int64_t: another type
    std::map<std::string, int> keyed{{"k", 1}};
    // A map is searched by its keys, so the stored value 1 is not found below.
    EXPECT_TRUE(contain_array(std::string("k"), keyed));
    EXPECT_FALSE(contain_array(1, keyed));
    std::vector<std::variant<int64_t, std::string>> mixed{int64_t{7}, std::string("7")};
    EXPECT_TRUE(contain_array(int64_t{7}, mixed));
    EXPECT_TRUE(contain_array(std::string("7"), mixed));
    // A variant element matches on type and value together: 7.0 is a double, and no element holds
    // one.
    EXPECT_FALSE(contain_array(7.0, mixed));
    EXPECT_FALSE(contain_array(1, 1));  // not a container
}

// Whatever cannot be converted gives 0, so a caller cannot tell a bad input from a real zero.
TEST(FrameGetInterfaceToInt, EveryKind) {
    EXPECT_EQ(get_interface_to_int(LooseValue{}), 0);
    EXPECT_EQ(get_interface_to_int(LooseValue{int64_t{-42}}), -42);
    // The largest unsigned value keeps its bits and so becomes -1; it is not clamped.
    EXPECT_EQ(get_interface_to_int(LooseValue{uint64_t{18446744073709551615ULL}}), -1);
    // Fractions are cut towards zero, not rounded down: -3.9 gives -3.
    EXPECT_EQ(get_interface_to_int(LooseValue{-3.9}), -3);
    EXPECT_EQ(get_interface_to_int(LooseValue{3.9}), 3);
    EXPECT_EQ(get_interface_to_int(LooseValue{std::nan("")}), 0);
    // A double that is too large is held at the int64 maximum, whereas a decimal text that is too
    // large gives 0, as checked below.
    EXPECT_EQ(get_interface_to_int(LooseValue{1e300}), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(get_interface_to_int(LooseValue{std::string("123")}), 123);
    EXPECT_EQ(get_interface_to_int(LooseValue{std::string("+5")}), 5);
    // Text must be a whole integer to count, so "12.5" gives 0 although the number 7.8 gives 7.
    EXPECT_EQ(get_interface_to_int(LooseValue{std::string("12.5")}), 0);
    EXPECT_EQ(get_interface_to_int(LooseValue{std::string("x")}), 0);
    EXPECT_EQ(get_interface_to_int(LooseValue{std::string("99999999999999999999")}), 0);
    // Bytes are read as text: the characters 4 and 2 give 42, not their codes.
    EXPECT_EQ(get_interface_to_int(LooseValue{std::vector<uint8_t>{'4', '2'}}), 42);
    EXPECT_EQ(get_interface_to_int(LooseValue{true}), 0);
    EXPECT_EQ(get_interface_to_int(jox::SortedJson(7)), 7);
    EXPECT_EQ(get_interface_to_int(jox::SortedJson(7.8)), 7);
    EXPECT_EQ(get_interface_to_int(jox::SortedJson("-8")), -8);
    EXPECT_EQ(get_interface_to_int(jox::SortedJson()), 0);
    EXPECT_EQ(get_interface_to_int(jox::SortedJson::array()), 0);
}

TEST(FrameRemoveDuplication, KeepsFirstOccurrences) {
    EXPECT_EQ(remove_duplication_map({3, 1, 3, 2, 1}), (std::vector<int64_t>{3, 1, 2}));
    EXPECT_EQ(remove_duplication_map({}), std::vector<int64_t>{});
    EXPECT_EQ(remove_duplication_str_map({"b", "a", "b", "", ""}), (std::vector<std::string>{"b", "a", ""}));
    std::vector<int64_t> list{5, 5, 6};
    // The address of the buffer is noted before the move. The same address afterwards shows that
    // the duplicates were removed in place, without a new allocation.
    const int64_t* storage = list.data();
    auto result = remove_duplication_map(std::move(list));
    EXPECT_EQ(result.data(), storage);
}

// Exact comparison of doubles works here because the result must be the very double that the
// literal names.
TEST(FrameDecimal4, NearestFourPlaces) {
    EXPECT_EQ(decimal4(0.12345678), 0.1235);
    EXPECT_EQ(decimal4(2), 2.0);
    EXPECT_EQ(decimal4(-0.12345678), -0.1235);
    EXPECT_EQ(decimal4(1.00005), 1.0001);  // the double lies just above the tie
    EXPECT_EQ(decimal4(0.00015), 0.0001);  // and this one just below it
    EXPECT_EQ(decimal4(0.5), 0.5);
    // Decided on the double's exact value, not on its shortest text.
    EXPECT_EQ(decimal4(0.67375), 0.6737);
    EXPECT_EQ(decimal4(0.40425), 0.4042);
    // The text form rounds the same way but keeps all four places, so 2 becomes "2.0000".
    EXPECT_EQ(fixed4_text(0.67375), "0.6737");
    EXPECT_EQ(fixed4_text(0.40425), "0.4042");
    EXPECT_EQ(fixed4_text(2), "2.0000");
    EXPECT_EQ(fixed4_text(26.95), "26.9500");
}

TEST(FrameSmallHelpers, BetweenMinExt) {
    EXPECT_TRUE(is_between_zero_and_one(0));
    EXPECT_TRUE(is_between_zero_and_one(1));
    EXPECT_TRUE(is_between_zero_and_one(0.5));
    EXPECT_FALSE(is_between_zero_and_one(1.0001));
    EXPECT_FALSE(is_between_zero_and_one(-0.0001));
    // NaN fails every ordered comparison, so it must not slip through as being in range.
    EXPECT_FALSE(is_between_zero_and_one(std::nan("")));
    EXPECT_EQ(min_of(3, -4), -4);
    EXPECT_EQ(min_of(2, 2), 2);
    EXPECT_EQ(ext("keys/pool.json"), ".json");
    EXPECT_EQ(ext("name"), "");
    // Only a dot in the last path element counts. With several dots the last one decides, and a
    // closing dot is an extension by itself.
    EXPECT_EQ(ext("dir.x/name"), "");
    EXPECT_EQ(ext("a.tar.gz"), ".gz");
    EXPECT_EQ(ext("file."), ".");
}

// The address is text and may be malformed; such rows expect false, just like private addresses.
struct IpCase {
    const char* address;
    bool is_public;
};

void PrintTo(const IpCase& c, std::ostream* os) { *os << "[" << c.address << "]"; }

// The empty fixture ties the row type to the suite name that the instantiation below uses.
class FramePublicIp : public ::testing::TestWithParam<IpCase> {};

TEST_P(FramePublicIp, Table) {
    EXPECT_EQ(is_public_ip(GetParam().address), GetParam().is_public) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Frame, FramePublicIp,
    ::testing::Values(IpCase{"172.15.0.1", true}, IpCase{"172.32.0.1", true}, IpCase{"172.16.0.1", false},
                      IpCase{"172.31.255.255", false}, IpCase{"::ffff:10.0.0.1", false}, IpCase{"2001:db8::1", true},
                      IpCase{"pool.example.com", false}, IpCase{"127.0.0.1", false}, IpCase{"::1", false},
                      IpCase{"fe80::1", false}, IpCase{"169.254.1.1", false}, IpCase{"224.0.0.5", false},
                      IpCase{"224.0.1.1", true}, IpCase{"ff02::1", false}, IpCase{"10.1.2.3", false},
                      IpCase{"192.168.1.1", false}, IpCase{"8.8.8.8", true}, IpCase{"::ffff:8.8.8.8", true},
                      IpCase{"0.0.0.0", false}, IpCase{"::", false}, IpCase{"100.64.0.1", false},
                      IpCase{"100.128.0.1", true}, IpCase{"fd00::1", false}, IpCase{"1.2.3.4:80", false},
                      IpCase{"", false}));

TEST(FrameCheckRpc, UsesTheResolverForNames) {
    // The fake resolver makes the outcome independent of DNS and gives an error for each name it
    // does not list.
    auto resolver = [](const std::string& host) -> jox::Result<std::vector<std::string>> {
        if (host == "private.test") return std::vector<std::string>{"10.0.0.1", "127.0.0.1"};
        if (host == "mixed.test") return std::vector<std::string>{"192.168.0.2", "203.0.113.9"};
        return jox::make_error("no such host");
    };
    EXPECT_TRUE(check_rpc("203.0.113.9", resolver));
    EXPECT_FALSE(check_rpc("private.test", resolver));
    // One public address among those found is enough, even when a private one comes first.
    EXPECT_TRUE(check_rpc("mixed.test", resolver));
    EXPECT_FALSE(check_rpc("unknown.test", resolver));
    // The port is not cut off: the bare name passes one check earlier, and with ":80" it fails.
    EXPECT_FALSE(check_rpc("mixed.test:80", resolver));
    EXPECT_FALSE(check_rpc("localhost"));  // the system resolver, on a name it answers locally
}

}  // namespace
