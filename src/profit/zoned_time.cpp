/*
 * Parses an RFC 3339 time by fixed positions up to the seconds, then by a moving position through
 * the optional fraction and the required zone. The written offset is subtracted to get the instant
 * and kept beside it, so that `local_date` can add it back.
 */
#include "profit/zoned_time.hpp"

#include <string>

namespace jox::profit {
namespace {

using namespace std::chrono;

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view text, size_t pos, size_t width, int& out) {
    if (pos + width > text.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// The second character is an optional alternative; its default '\0' means there is none, so a NUL
// in the text does not match it.
bool at(std::string_view text, size_t pos, char a, char b = '\0') {
    return pos < text.size() && (text[pos] == a || (b != '\0' && text[pos] == b));
}

}  // namespace

// For "2023-03-08T01:00:00+08:00" the instant is 17:00 UTC on 7 March; adding the offset before
// rounding down gives 8 March.
sys_days ZonedTime::local_date() const { return floor<days>(instant.value() + offset); }

Result<ZonedTime> parse_zoned_time(std::string_view text) {
    auto fail = [&] {
        return make_error("parsing time \"" + std::string(text) + "\" as an RFC 3339 time with a zone failed");
    };
    int y, mo, d, h, mi, s;
    if (!digits(text, 0, 4, y) || !at(text, 4, '-') || !digits(text, 5, 2, mo) || !at(text, 7, '-') ||
        !digits(text, 8, 2, d) || !at(text, 10, 'T', 't') || !digits(text, 11, 2, h) || !at(text, 13, ':') ||
        !digits(text, 14, 2, mi) || !at(text, 16, ':') || !digits(text, 17, 2, s))
        return fail();
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // `ok()` refuses dates such as 30 February; a leap second written as 60 is refused too.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return fail();

    size_t pos = 19;
    microseconds fraction{0};
    if (at(text, pos, '.')) {
        size_t start = ++pos;
        // The first digit is worth 100000 microseconds, so ".25" gives 200000 + 50000; after six
        // digits the scale is 0.
        int64_t scale = 100000;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            fraction += microseconds((text[pos] - '0') * scale);
            scale /= 10;  // digits past the microsecond are dropped
        }
        // A point must be followed by at least one digit.
        if (pos == start) return fail();
    }

    minutes offset{0};
    if (at(text, pos, 'Z', 'z')) {
        ++pos;
    } else if (at(text, pos, '+', '-')) {
        const bool west = text[pos] == '-';
        int oh, om;
        if (!digits(text, pos + 1, 2, oh) || !at(text, pos + 3, ':') || !digits(text, pos + 4, 2, om) || oh > 23 ||
            om > 59)
            return fail();
        offset = minutes(oh * 60 + om) * (west ? -1 : 1);
        pos += 6;
    } else {
        return fail();
    }
    // Text left after the zone makes the whole input invalid.
    if (pos != text.size()) return fail();

    const auto local = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + fraction;
    return ZonedTime{db::Timestamp(local - offset), offset};
}

}  // namespace jox::profit
