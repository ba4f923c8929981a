#pragma once
// Typed reads of JSON members for the chain's answers. A member of the wrong JSON type is a decoding
// error; a missing member or null is the zero value. Reads throw DecodeError inside this area only:
// every decoder catches it at its border and answers a Result.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "chain/chain_types.hpp"
#include "frame/json.hpp"

namespace jox::chain {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How 64-bit integers may arrive: a chain node writes large ones as decimal texts.
enum class IntForm { number_only, number_or_text };

std::string read_text(const SortedJson& obj, std::string_view key);
int64_t read_int64(const SortedJson& obj, std::string_view key, IntForm form);
uint64_t read_uint64(const SortedJson& obj, std::string_view key, IntForm form);
bool read_bool(const SortedJson& obj, std::string_view key);
// The member itself, or null when absent.
const SortedJson& member(const SortedJson& obj, std::string_view key);
// The member as an object (an empty object when absent or null); another type is an error.
const SortedJson& read_object(const SortedJson& obj, std::string_view key);
// The member as an array (empty when absent or null); another type is an error.
const SortedJson& read_array(const SortedJson& obj, std::string_view key);
// The member as an asset object: its "quantity" and "contract" texts.
Balance read_balance(const SortedJson& obj, std::string_view key);

// A whole value (not a member) as a 64-bit integer in the given forms.
int64_t as_int64(const SortedJson& value, std::string_view what, IntForm form);

}  // namespace jox::chain
