// Hand-written scanners: linear time on any input length (no backtracking regular expression).
#include "frame/validators.hpp"

namespace jox::frame {
namespace {

// Plain ASCII ranges: independent of the locale, and fit for negative char values, which
// std::isdigit does not take.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Needs both bytes to exist and be digits, so callers run digits_at first.
int two_digits(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool digits_at(std::string_view s, size_t at, size_t count) {
    // A range past the end is refused before any byte is read, so callers need not check the
    // length themselves.
    if (at + count > s.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (!is_digit(s[i])) return false;
    return true;
}

// Leap years judged on the written digits: "YY" a multiple of 4 other than 00, or "00" with the
// century digits a multiple of 4 other than 00.
bool is_leap(int century, int year_in_century) {
    // 2024 is a leap year by its 24; 1900 is not, as 19 is no multiple of 4; 2000 is, by its 20;
    // 0000 is not.
    if (year_in_century != 0) return year_in_century % 4 == 0;
    return century != 0 && century % 4 == 0;
}

// A valid "YYYY-MM-DD" starting at `at`.
bool date_at(std::string_view s, size_t at) {
    // Must come first: the last of these checks proves that all ten bytes exist, so the separators
    // can be read and two_digits used below.
    if (!digits_at(s, at, 4) || !digits_at(s, at + 5, 2) || !digits_at(s, at + 8, 2)) return false;
    if (s[at + 4] != '-' || s[at + 7] != '-') return false;
    int month = two_digits(s, at + 5);
    int day = two_digits(s, at + 8);
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = kDays[month - 1];
    if (month == 2 && is_leap(two_digits(s, at), two_digits(s, at + 2))) last = 29;
    return day <= last;
}

// A valid "HH:MM:SS" starting at `at`.
bool time_at(std::string_view s, size_t at) {
    if (!digits_at(s, at, 2) || !digits_at(s, at + 3, 2) || !digits_at(s, at + 6, 2)) return false;
    if (s[at + 2] != ':' || s[at + 5] != ':') return false;
    // Digits cannot give a negative number, so upper bounds are enough. A leap second, "23:59:60",
    // is refused.
    return two_digits(s, at) <= 23 && two_digits(s, at + 3) <= 59 && two_digits(s, at + 6) <= 59;
}

// True for an empty text, so a caller that needs at least one character checks that separately.
bool all_of(std::string_view s, bool (*allowed)(char)) {
    for (char c : s)
        if (!allowed(c)) return false;
    return true;
}

bool local_char(char c) { return is_alnum(c) || c == '_' || c == '.' || c == '-'; }
bool label_char(char c) { return is_alnum(c) || c == '-'; }

}  // namespace

bool validate_date(std::string_view value) {
    // The date may start at any offset and the text around it is not examined: "on 2024-01-02."
    // passes. Each offset costs a bounded number of steps, which keeps the scan linear.
    for (size_t at = 0; at + 10 <= value.size(); ++at)
        if (date_at(value, at)) return true;
    return false;
}

bool validate_date_time(std::string_view value) {
    // 19 is the 10 bytes of the date, one blank and the 8 bytes of the time, so the reads at
    // offsets 10 and 11 stay inside the text.
    for (size_t at = 0; at + 19 <= value.size(); ++at)
        if (date_at(value, at) && value[at + 10] == ' ' && time_at(value, at + 11)) return true;
    return false;
}

bool validate_email(std::string_view value) {
    // Splits at the first '@'. A second one falls into the domain, where neither the labels nor
    // the last part allow it.
    size_t at = value.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    if (!all_of(value.substr(0, at), local_char)) return false;
    std::string_view domain = value.substr(at + 1);
    // "mail.example.com" splits into the last part "com" and the labels "mail.example".
    size_t last_dot = domain.rfind('.');
    if (last_dot == std::string_view::npos) return false;
    std::string_view tld = domain.substr(last_dot + 1);
    if (tld.size() < 2 || tld.size() > 6 || !all_of(tld, is_alnum)) return false;
    std::string_view labels = domain.substr(0, last_dot);
    // One or more labels of letters, digits or '-', separated by single dots.
    size_t start = 0;
    while (true) {
        size_t dot = labels.find('.', start);
        // After a final dot start equals labels.size(), where substr still gives an empty label.
        // That is how "a@b..com" is refused, and "a@.com" fails on its first label.
        std::string_view label = labels.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || !all_of(label, label_char)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Counts a well-formed sequence as one and a byte that starts none as one by itself: C3 A9 counts
// 1, while C3 followed by 'a' counts 2.
size_t count_code_points(std::string_view text) {
    size_t count = 0;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t need = lead < 0x80                    ? 1
                      : lead >= 0xC2 && lead <= 0xDF ? 2
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                     : 0;
        // A sequence cut off by the end of the text is ruled out here, before the loop reads its
        // later bytes.
        bool valid = need > 0 && i + need <= text.size();
        for (size_t k = 1; valid && k < need; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // Moves on by at least one byte, so malformed input cannot stall the loop.
        i += valid ? need : 1;
        ++count;
    }
    return count;
}

bool validate_name(std::string_view value) {
    // The limits are in code points, not bytes: four Chinese characters of 3 bytes each count 4,
    // not 12.
    size_t n = count_code_points(value);
    return n >= 3 && n <= 12;
}

const std::vector<std::pair<std::string_view, Validator>>& validators() {
    // Built once on the first call and never deleted, so the returned reference stays valid even
    // while static objects are destroyed at exit.
    static const auto* table = new std::vector<std::pair<std::string_view, Validator>>{
        {"myEmail", &validate_email},
        {"date", &validate_date},
        {"dateTime", &validate_date_time},
        {"checkName", &validate_name},
    };
    return *table;
}

Validator find_validator(std::string_view tag) {
    for (const auto& [name, validator] : validators())
        if (name == tag) return validator;
    // Tags match exactly, case included; a caller must test for null before it calls the result.
    return nullptr;
}

}  // namespace jox::frame
