/*
 * Converts the indexer's date-time text to UTC: the shape check comes first, then the zone is cut
 * off and the rest is parsed as a plain time, which a numeric zone afterwards shifts to UTC.
 */
#include "chain/sync/indexer_time.hpp"

#include <cctype>
#include <string>

#include "chain/chain_time.hpp"

namespace jox::chain::sync {
namespace {

bool two_digits(std::string_view text, size_t at, int& out) {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1])))
        return false;
    out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

}  // namespace

Result<db::Timestamp> timestamp_from_rfc3339(std::string_view text) {
    if (!is_rfc3339(text)) return make_error("not an RFC 3339 date-time: " + std::string(text));
    if (text.back() == 'Z' || text.back() == 'z') return db::Timestamp::parse(text.substr(0, text.size() - 1));
    // A numeric zone "+HH:MM" or "-HH:MM" closes the text.
    const size_t zone = text.size() - 6;
    int hours = 0, minutes = 0;
    // The length is tested first: in a shorter text `zone` has wrapped round and must not be used
    // as an index.
    if (text.size() < 6 || (text[zone] != '+' && text[zone] != '-') || !two_digits(text, zone + 1, hours) ||
        text[zone + 3] != ':' || !two_digits(text, zone + 4, minutes))
        return make_error("not an RFC 3339 date-time: " + std::string(text));
    auto local = db::Timestamp::parse(text.substr(0, zone));
    if (!local) return local.error();
    auto offset = std::chrono::hours(hours) + std::chrono::minutes(minutes);
    // Local time at "+08:00" is ahead of UTC, so the offset is subtracted: 08:00:00.5+08:00
    // becomes 00:00:00.5. A "-" zone is behind UTC, so its offset is added.
    auto utc = text[zone] == '+' ? local->value() - offset : local->value() + offset;
    return db::Timestamp(utc);
}

}  // namespace jox::chain::sync
