/*
 * Packs the JSON arguments of a token contract action into binary, or gives an error text. A
 * constant table maps each action to an ordered list of members and type names;
 * serialize_action_args walks that list, and write_value picks the encoding for each type and
 * appends it to one Writer. The order of the bytes thus comes from the table and not from the JSON
 * object. The first member that cannot be written ends the walk, and the bytes gathered so far are
 * dropped.
 */
#include "doubles/chain_node/token_abi.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include <date/date.h>

#include "chain/crypto/name.hpp"
#include "frame/json.hpp"

namespace jox::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;  // member, type

// The order of the members is the order on the wire, so moving an entry changes the packed bytes.
// The transparent comparator std::less<> lets find() take a string_view without building a string.
const std::map<std::string, Fields, std::less<>>& token_actions() {
    static const std::map<std::string, Fields, std::less<>> actions = {
        {"claimorder", {{"payer", "name"}, {"order_id", "uint64"}}},
        {"order",
         {{"asset", "extended_asset"},
          {"reserve", "extended_asset"},
          {"owner", "name"},
          {"bill_id", "string"},
          {"epoch", "string"},
          {"price_range", "uint8"},
          {"benchmark_price", "string"},
          {"memo", "string"}}},
        {"increase", {{"owner", "name"}, {"asset", "extended_asset"}, {"miner", "name"}}},
        {"mint", {{"owner", "name"}, {"asset", "extended_asset"}}},
        {"redemption", {{"owner", "name"}, {"rate", "float64"}, {"miner", "name"}}},
        {"getincentive", {{"owner", "name"}, {"bill_id", "string"}}},
        {"unbill", {{"owner", "name"}, {"bill_id", "string"}, {"memo", "string"}}},
        {"bill",
         {{"owner", "name"},
          {"asset", "extended_asset"},
          {"price", "float64"},
          {"deposit_ratio", "uint64"},
          {"expire_on", "time_point_sec"},
          {"memo", "string"}}},
        {"setmakerbstr", {{"owner", "name"}, {"self_benchmark_stake_rate", "string"}}},
        {"addmerkle",
         {{"sender", "name"}, {"order_id", "uint64"}, {"merkle_root", "string"}, {"data_block_count", "uint64"}}},
        {"anschallenge", {{"sender", "name"}, {"order_id", "uint64"}, {"reply_hash", "string"}}},
        {"arbitration", {{"sender", "name"}, {"order_id", "uint64"}, {"data", "string"}, {"cut_merkle", "string[]"}}},
        {"exretire", {{"from", "name"}, {"value", "extended_asset"}, {"memo", "string"}}},
    };
    return actions;
}

struct Writer {
    std::string out;
    void raw(const void* data, size_t size) { out.append(static_cast<const char*>(data), size); }
    template <class Int>
    void little_endian(Int value) {
        // Shifting instead of copying memory makes the result independent of the host's byte
        // order. A negative value is sign-extended by the cast, so an int64 of -1 gives eight 0xff
        // bytes.
        for (size_t i = 0; i < sizeof(Int); ++i)
            out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xff);
    }
    // Seven bits to a byte, lowest first, with the high bit set while more follow: 300 becomes ac
    // 02. The do-while makes zero still write one byte.
    void varuint32(uint32_t value) {
        do {
            uint8_t b = value & 0x7f;
            value >>= 7;
            if (value) b |= 0x80;
            out += static_cast<char>(b);
        } while (value);
    }
    void text(const std::string& s) {
        // The length counts bytes, not characters, so a multi-byte UTF-8 letter counts more than
        // once.
        varuint32(static_cast<uint32_t>(s.size()));
        out += s;
    }
};

Status fail(const std::string& member, const std::string& why) {
    return make_error("Invalid packed action data: member \"" + member + "\": " + why);
}

// Takes a JSON integer that is not negative, or a text of decimal digits alone.
Result<uint64_t> unsigned_of(const SortedJson& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        // from_chars stops at the first character that is no digit, so "12x" parses as 12 and only
        // the pointer check refuses it. A value beyond 64 bits is refused through ec.
        if (!s.empty() && ec == std::errc() && ptr == s.data() + s.size()) return value;
    }
    return make_error("not an unsigned integer");
}

Status write_name(Writer& w, const std::string& member, const SortedJson& v) {
    if (!v.is_string()) return fail(member, "a name must be a text");
    auto value = chain::name_from_string(v.get<std::string>());
    if (!value) return fail(member, value.message());
    w.little_endian<uint64_t>(*value);
    return {};
}

// "12.5000 QUV": amount with the symbol's precision, one blank, 1 to 7 capital letters.
Status write_asset(Writer& w, const std::string& member, const std::string& text) {
    auto blank = text.find(' ');
    // The symbol starts after the first blank, so a second blank lands in it and fails the capital
    // letter check below.
    if (blank == std::string::npos || blank == 0) return fail(member, "asset text without amount and symbol");
    std::string number = text.substr(0, blank), symbol = text.substr(blank + 1);
    if (symbol.empty() || symbol.size() > 7) return fail(member, "bad symbol");
    for (char c : symbol)
        if (c < 'A' || c > 'Z') return fail(member, "bad symbol");
    auto point = number.find('.');
    // The digits after the point give the precision: "12.5000" has 7 characters with the point at
    // 2, so the precision is 4 and the amount becomes 125000. Without a point it is 0.
    uint8_t precision = point == std::string::npos ? 0 : static_cast<uint8_t>(number.size() - point - 1);
    std::string digits = number;
    // Only the first point goes; a second one stays in the digits, stops from_chars early and is
    // refused.
    if (point != std::string::npos) digits.erase(point, 1);
    int64_t amount = 0;
    // A leading minus is accepted, so "-1.0000 QUV" gives -10000; an amount beyond int64 is
    // refused through ec.
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return fail(member, "bad amount");
    w.little_endian<int64_t>(amount);
    // Precision sits in the lowest byte and the letters follow, first letter lowest: precision 4
    // with QUV gives the bytes 04 51 55 56 and four zeros. Seven letters fill the eight bytes
    // exactly, hence the length limit above.
    uint64_t sym = precision;
    for (size_t i = 0; i < symbol.size(); ++i) sym |= static_cast<uint64_t>(symbol[i]) << (8 * (i + 1));
    w.little_endian<uint64_t>(sym);
    return {};
}

Status write_time(Writer& w, const std::string& member, const SortedJson& v) {
    if (!v.is_string()) return fail(member, "a time must be a text");
    std::istringstream in(v.get<std::string>());
    date::sys_seconds when{};
    in >> date::parse("%Y-%m-%dT%H:%M:%S", when);
    // Anything left after the seconds, such as a fraction or a "Z", is refused. fail() has to be
    // asked first, because peek() on a stream already at its end can itself set the fail bit.
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return fail(member, "bad time_point_sec");
    auto seconds = when.time_since_epoch().count();
    // The packed form is an unsigned 32-bit count of seconds since 1970, so earlier times, and
    // those after 2106-02-07T06:28:15, do not fit.
    if (seconds < 0 || seconds > UINT32_MAX) return fail(member, "time out of range");
    w.little_endian<uint32_t>(static_cast<uint32_t>(seconds));
    return {};
}

Status write_value(Writer& w, const std::string& member, const std::string& type, const SortedJson& v) {
    if (type == "name") return write_name(w, member, v);
    if (type == "string") {
        if (!v.is_string()) return fail(member, "expected a text");
        w.text(v.get<std::string>());
        return {};
    }
    if (type == "uint64" || type == "uint8") {
        auto value = unsigned_of(v);
        if (!value) return fail(member, value.message());
        if (type == "uint8" && *value > 255) return fail(member, "out of range");
        type == "uint8" ? w.little_endian<uint8_t>(static_cast<uint8_t>(*value)) : w.little_endian<uint64_t>(*value);
        return {};
    }
    if (type == "float64") {
        if (!v.is_number()) return fail(member, "expected a number");
        double d = v.get<double>();
        // The eight bytes are copied as they lie in memory, so their order is the host's, unlike
        // the integers written by little_endian.
        w.raw(&d, sizeof d);
        return {};
    }
    if (type == "time_point_sec") return write_time(w, member, v);
    if (type == "extended_asset") {
        if (!v.is_object() || !v.contains("quantity") || !v["quantity"].is_string() || !v.contains("contract"))
            return fail(member, "expected {quantity, contract}");
        // Amount and symbol come first, then the contract name: 8 + 8 + 8 = 24 bytes. write_name
        // checks that the contract is a text.
        auto asset = write_asset(w, member, v["quantity"].get<std::string>());
        if (!asset) return asset;
        return write_name(w, member, v["contract"]);
    }
    if (type == "string[]") {
        if (!v.is_array()) return fail(member, "expected a list");
        // The element count goes first, then each text with its own length; an empty list is a
        // single zero byte.
        w.varuint32(static_cast<uint32_t>(v.size()));
        for (const auto& item : v) {
            auto s = write_value(w, member, "string", item);
            if (!s) return s;
        }
        return {};
    }
    // Reached when the action table uses a type name that has no branch above, so a new type needs
    // both.
    return fail(member, "unknown type " + type);
}

}  // namespace

Result<std::string> serialize_action_args(std::string_view action, const SortedJson& args) {
    auto it = token_actions().find(action);
    if (it == token_actions().end())
        return make_error("Unknown action " + std::string(action) + " in contract quv.token");
    if (!args.is_object()) return make_error("Invalid packed action data: args is not an object");
    Writer w;
    for (const auto& [member, type] : it->second) {
        // Each member in the table is required; members of args that the table does not list are
        // ignored.
        if (!args.contains(member)) return make_error("Missing field '" + member + "' in input object");
        auto written = write_value(w, member, type, args[member]);
        if (!written) return written.error();
    }
    return w.out;
}

}  // namespace jox::test
