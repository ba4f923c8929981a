#pragma once
// The request validators and their tag names, for the router's request binder.
#include <string_view>
#include <utility>
#include <vector>

namespace jox::frame {

using Validator = bool (*)(std::string_view value);

// A calendar date "YYYY-MM-DD" anywhere in the text (not anchored).
bool validate_date(std::string_view value);
// A date, one blank and "HH:MM:SS" (hours 00-23) anywhere in the text.
bool validate_date_time(std::string_view value);
// The whole text is an e-mail address: local@label(.label)*.tld, tld 2 to 6 letters or digits.
bool validate_email(std::string_view value);
// 3 to 12 characters (Unicode code points; a stray byte counts as one).
bool validate_name(std::string_view value);

// Tag name -> validator, in registration order: "myEmail", "date", "dateTime", "checkName".
const std::vector<std::pair<std::string_view, Validator>>& validators();
// The validator of a tag, or nullptr.
Validator find_validator(std::string_view tag);

// Number of code points in UTF-8 text; each byte of an invalid sequence counts as one.
size_t count_code_points(std::string_view text);

}  // namespace jox::frame
