#include "db/sqlite_functions.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "frame/decimal.hpp"

namespace jox::db {

namespace {

constexpr int kFastDigits = 18;

// The running sum: plain decimal texts of up to 18 digits (nearly every amount) are added as integers per
// number of fraction digits; anything else goes through Decimal.
struct DecimalSum {
    std::array<__int128, kFastDigits + 1> units_by_scale{};
    Decimal slow;

    // Adds "[-]digits[.digits]" of at most 18 digits in all; false for any other form.
    bool add_plain(std::string_view text) {
        size_t i = 0;
        const bool negative = !text.empty() && text[0] == '-';
        if (negative) ++i;
        int64_t units = 0;
        int digits = 0;
        int scale = -1;  // digits after the point, once a point was seen
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                if (++digits > kFastDigits) return false;
                units = units * 10 + (c - '0');
                if (scale >= 0) ++scale;
            } else if (c == '.' && scale < 0) {
                scale = 0;
            } else {
                return false;
            }
        }
        if (digits == 0) return false;
        units_by_scale[scale < 0 ? 0 : scale] += negative ? -units : units;
        return true;
    }

    Status add(std::string_view text) {
        if (text.empty() || add_plain(text)) return {};
        auto number = Decimal::parse(text);
        if (!number) return number.error();
        slow += *number;
        return {};
    }

    // The sum's text as Decimal::to_string writes it ("-12.5", "0"), made from the integer sums alone when
    // no other form was added and the sum at the largest scale fits; otherwise through Decimal.
    std::string text() const {
        if (!slow.is_zero()) return total().to_string();
        int scale = 0;
        for (int i = 0; i <= kFastDigits; ++i)
            if (units_by_scale[static_cast<size_t>(i)] != 0) scale = i;
        __int128 units = 0;
        for (int i = 0; i <= scale; ++i) {
            __int128 part = units_by_scale[static_cast<size_t>(i)];
            for (int k = i; k < scale; ++k)
                if (__builtin_mul_overflow(part, 10, &part)) return total().to_string();
            if (__builtin_add_overflow(units, part, &units)) return total().to_string();
        }
        while (scale > 0 && units % 10 == 0) {
            units /= 10;
            --scale;
        }
        return plain_text(units, scale);
    }

    // units / 10^scale with exactly `scale` fraction digits.
    static std::string plain_text(__int128 units, int scale) {
        const bool negative = units < 0;
        unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(units) : units;
        std::string digits;
        do {
            digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
            magnitude /= 10;
        } while (magnitude > 0);
        while (digits.size() <= static_cast<size_t>(scale) && scale > 0) digits.push_back('0');
        std::string out = negative ? "-" : "";
        for (size_t i = digits.size(); i-- > 0;) {
            out.push_back(digits[i]);
            if (scale > 0 && i == static_cast<size_t>(scale)) out.push_back('.');
        }
        return out;
    }

    Decimal total() const {
        Decimal sum = slow;
        for (int scale = 0; scale <= kFastDigits; ++scale) {
            __int128 units = units_by_scale[static_cast<size_t>(scale)];
            if (units == 0) continue;
            const bool negative = units < 0;
            unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(units) : units;
            std::string digits;
            while (magnitude > 0) {
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
                magnitude /= 10;
            }
            const std::string text = (negative ? "-" : "") + digits + "e-" + std::to_string(scale);
            sum += Decimal::parse(text).value();
        }
        return sum;
    }
};

// The aggregate's state lives in SQLite's zeroed context memory as a pointer, made at the first value and
// deleted by the final call, which SQLite makes also when the statement ends early.
void decimal_sum_step(sqlite3_context* context, int, sqlite3_value** values) {
    auto** slot = static_cast<DecimalSum**>(sqlite3_aggregate_context(context, sizeof(DecimalSum*)));
    if (slot && !*slot) *slot = new (std::nothrow) DecimalSum();
    if (!slot || !*slot) return sqlite3_result_error_nomem(context);
    DecimalSum& sum = **slot;
    sqlite3_value* value = values[0];
    Status added;
    switch (sqlite3_value_type(value)) {
        case SQLITE_NULL: return;
        case SQLITE_INTEGER: sum.slow += Decimal(sqlite3_value_int64(value)); return;
        case SQLITE_FLOAT: {
            auto number = Decimal::from_double(sqlite3_value_double(value));
            if (number) sum.slow += *number;
            else added = number.error();
            break;
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            added = sum.add(std::string_view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value))));
        }
    }
    if (!added) sqlite3_result_error(context, added.message().c_str(), -1);
}

void decimal_sum_final(sqlite3_context* context) {
    auto** slot = static_cast<DecimalSum**>(sqlite3_aggregate_context(context, 0));
    if (!slot || !*slot) return sqlite3_result_null(context);
    std::unique_ptr<DecimalSum> sum(*slot);
    *slot = nullptr;
    const std::string text = sum->text();
    sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

Status register_sqlite_functions(void* connection) {
    const int rc = sqlite3_create_function_v2(static_cast<sqlite3*>(connection), "decimal_sum", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, decimal_sum_step,
                                              decimal_sum_final, nullptr);
    if (rc != SQLITE_OK) return make_error(std::string("cannot add decimal_sum: ") + sqlite3_errstr(rc));
    return {};
}

}  // namespace jox::db
