/*
 * Converts between text, Unix seconds and UTC instants counted in microseconds. Parsing reads the
 * text from left to right through small helpers that share one position: a helper that succeeds
 * moves it on, and the remaining text is then checked as the zone. Both writers split the instant
 * the same way, into a floored day and the time within that day, and differ only in separators and
 * in how they write the fraction.
 */
#include "db/time.hpp"

#include <cstdio>

#include <date/date.h>
#include <fmt/format.h>

namespace jox::db {

using namespace std::chrono;

// Lies before 1970, so its count is negative. The local static is set on first use, which lets
// Timestamp objects with static storage in other sources rely on it during start-up.
Micros Timestamp::zero_micros() {
    static const Micros zero = time_point_cast<microseconds>(date::sys_days{date::year{1} / 1 / 1});
    return zero;
}

Timestamp Timestamp::now() { return Timestamp{time_point_cast<microseconds>(system_clock::now())}; }

Timestamp Timestamp::from_unix_seconds(int64_t seconds) { return Timestamp{Micros{seconds * 1000000LL * 1us}}; }

// Floor, not truncation, keeps instants before 1970 in the right second: half a second before the
// epoch gives -1, not 0.
int64_t Timestamp::unix_seconds() const { return floor<seconds>(value_).time_since_epoch().count(); }

namespace {

// Moves pos and writes out only after all count digits have matched, so a failed read leaves both
// as they were.
bool read_digits(std::string_view text, size_t& pos, size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// Reads ".ffffff" (any number of digits, beyond six ignored) into microseconds.
int64_t read_fraction(std::string_view text, size_t& pos) {
    if (pos >= text.size() || text[pos] != '.') return 0;
    ++pos;
    int64_t micros = 0;
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (digits < 6) micros = micros * 10 + (text[pos] - '0');
        ++digits;
        ++pos;
    }
    // Scales a short fraction up to microseconds: ".5" leaves micros = 5 after one digit, and five
    // more rounds make it 500000. Longer fractions are cut, not rounded: ".1234567" gives 123456.
    for (; digits < 6; ++digits) micros *= 10;
    return micros;
}

// Compares the whole remainder, so trailing characters and offsets other than zero are refused.
bool read_utc_zone(std::string_view rest) {
    return rest.empty() || rest == "Z" || rest == "+00:00" || rest == "+0000" || rest == "+00";
}

}  // namespace

Result<Timestamp> Timestamp::parse(std::string_view text) {
    size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    bool ok = read_digits(text, pos, 4, y) && expect(text, pos, '-') && read_digits(text, pos, 2, mo) &&
              expect(text, pos, '-') && read_digits(text, pos, 2, d);
    // A date alone means midnight; "2024-01-01Z" fails, since a zone is read only after a time.
    if (ok && pos == text.size()) {
        h = mi = s = 0;
    } else {
        ok = ok && pos < text.size() && (text[pos] == ' ' || text[pos] == 'T') && ++pos &&
             read_digits(text, pos, 2, h) && expect(text, pos, ':') && read_digits(text, pos, 2, mi) &&
             expect(text, pos, ':') && read_digits(text, pos, 2, s);
    }
    if (!ok) return make_error(fmt::format("can not convert {} to timestamp", text));
    int64_t micros = read_fraction(text, pos);
    if (!read_utc_zone(text.substr(pos))) return make_error(fmt::format("can not convert {} to timestamp", text));
    date::year_month_day ymd{date::year{y}, date::month{unsigned(mo)}, date::day{unsigned(d)}};
    // ymd.ok() refuses dates such as 30 February. Second 60 is let through for leap seconds and
    // rolls over: 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) {
        return make_error(fmt::format("can not convert {} to timestamp", text));
    }
    auto tp = date::sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
    return Timestamp{time_point_cast<microseconds>(tp)};
}

std::string Timestamp::to_sql() const {
    // Flooring keeps value_ - day between zero and 24 hours, also before 1970.
    auto day = date::floor<date::days>(value_);
    date::year_month_day ymd{day};
    date::hh_mm_ss<microseconds> t{value_ - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}", int(ymd.year()), unsigned(ymd.month()),
                       unsigned(ymd.day()), t.hours().count(), t.minutes().count(), t.seconds().count(),
                       t.subseconds().count());
}

std::string Timestamp::to_rfc3339() const {
    auto day = date::floor<date::days>(value_);
    date::year_month_day ymd{day};
    date::hh_mm_ss<microseconds> t{value_ - day};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                                  unsigned(ymd.day()), t.hours().count(), t.minutes().count(), t.seconds().count());
    if (auto frac = t.subseconds().count(); frac != 0) {
        // Padding to six digits comes before the trimming: 1500 microseconds become "001500", then
        // "0015"; without the zeros they would read as .15.
        std::string digits = fmt::format("{:06}", frac);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out + "Z";
}

}  // namespace jox::db
