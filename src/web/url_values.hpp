#pragma once
// Query strings and form bodies: "a=1&b=x+y" into key -> values, and percent-decoding of paths.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jox::web {

// Keys with every value in the order given; the first value is the one most readers want.
using FormValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// Percent-decodes `text`; with `plus_is_space` a "+" becomes a blank (query and form encoding).
// Nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

// Parses "k=v&k2=v2". Pairs whose key or value does not decode, and pairs holding ";", are skipped
// (a ";" is no separator and a pair holding one is ambiguous).
FormValues parse_form_values(std::string_view encoded);

// First value of `key`, or nothing when the key is absent.
std::optional<std::string> first_value(const FormValues& values, std::string_view key);

}  // namespace jox::web
