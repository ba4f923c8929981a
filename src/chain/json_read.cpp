/*
 * Reads typed values out of parsed JSON for the decoders. The read functions look a key up through
 * member, which turns "not there" into null, then map null to a zero value and throw DecodeError
 * through wrong_type for any other type. The object and array readers return references, so nested
 * reads can be chained without copying or null checks.
 */
#include "chain/json_read.hpp"

#include <charconv>
#include <limits>

#include "frame/json.hpp"

namespace jox::chain {
namespace {

// A static, so references handed out for absent members never dangle; the same holds for the empty
// object and array below.
const SortedJson& null_value() {
    static const SortedJson value;
    return value;
}

const SortedJson& empty_object() {
    static const SortedJson value = SortedJson::object();
    return value;
}

const SortedJson& empty_array() {
    static const SortedJson value = SortedJson::array();
    return value;
}

[[noreturn]] void wrong_type(std::string_view key, std::string_view wanted, const SortedJson& got) {
    throw DecodeError("member \"" + std::string(key) + "\": expected " + std::string(wanted) + ", got " +
                      got.type_name());
}

template <class Int>
Int parse_integer_text(const std::string& text, std::string_view key) {
    Int value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so the end check is what rejects
    // "12a". A leading space or plus sign, an overflow, and a minus sign for an unsigned target
    // fail as well.
    if (text.empty() || ec != std::errc() || ptr != end)
        throw DecodeError("member \"" + std::string(key) + "\": \"" + text + "\" is not an integer");
    return value;
}

template <class Int>
Int integer_of(const SortedJson& v, std::string_view key, IntForm form) {
    if (v.is_null()) return 0;
    // Must come before the signed branch: is_number_integer is also true for unsigned values, and
    // 9223372036854775808 read there as int64_t would turn negative. Here it fails for int64_t and
    // passes for uint64_t.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max()))
            throw DecodeError("member \"" + std::string(key) + "\": integer out of range");
        return static_cast<Int>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        if (i < 0 && std::numeric_limits<Int>::min() == 0)
            throw DecodeError("member \"" + std::string(key) + "\": negative value for an unsigned member");
        return static_cast<Int>(i);
    }
    if (v.is_string() && form == IntForm::number_or_text) return parse_integer_text<Int>(v.get<std::string>(), key);
    wrong_type(key, "an integer", v);
}

}  // namespace

// Asking a non-object for a member gives null, not an error, so callers that need an object must
// check that themselves.
const SortedJson& member(const SortedJson& obj, std::string_view key) {
    if (!obj.is_object()) return null_value();
    auto it = obj.find(key);
    // Both arms are lvalues, so no copy is made; the reference stays valid only while `obj` lives
    // unchanged.
    return it == obj.end() ? null_value() : *it;
}

std::string read_text(const SortedJson& obj, std::string_view key) {
    const auto& v = member(obj, key);
    if (v.is_null()) return {};
    if (!v.is_string()) wrong_type(key, "a text", v);
    return v.get<std::string>();
}

int64_t read_int64(const SortedJson& obj, std::string_view key, IntForm form) {
    return integer_of<int64_t>(member(obj, key), key, form);
}

uint64_t read_uint64(const SortedJson& obj, std::string_view key, IntForm form) {
    return integer_of<uint64_t>(member(obj, key), key, form);
}

int64_t as_int64(const SortedJson& value, std::string_view what, IntForm form) {
    return integer_of<int64_t>(value, what, form);
}

bool read_bool(const SortedJson& obj, std::string_view key) {
    const auto& v = member(obj, key);
    if (v.is_null()) return false;
    if (!v.is_boolean()) wrong_type(key, "a boolean", v);
    return v.get<bool>();
}

const SortedJson& read_object(const SortedJson& obj, std::string_view key) {
    const auto& v = member(obj, key);
    if (v.is_null()) return empty_object();
    if (!v.is_object()) wrong_type(key, "an object", v);
    return v;
}

const SortedJson& read_array(const SortedJson& obj, std::string_view key) {
    const auto& v = member(obj, key);
    if (v.is_null()) return empty_array();
    if (!v.is_array()) wrong_type(key, "a list", v);
    return v;
}

// An absent asset gives two empty texts; a bare text such as "1.0" throws.
Balance read_balance(const SortedJson& obj, std::string_view key) {
    const auto& v = read_object(obj, key);
    return Balance{read_text(v, "quantity"), read_text(v, "contract")};
}

}  // namespace jox::chain
