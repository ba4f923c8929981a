#pragma once
// How one field of a request record is read from a JSON value or from a text value (query, form),
// how "required" sees its zero value and what the min/max rules measure. Add a specialisation to
// bind a type of your own.
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "web/json.hpp"

namespace jox::web {

// Characters of a UTF-8 text counted as Unicode code points; each byte that is not part of a valid
// sequence counts as one.
std::size_t code_point_count(std::string_view text);

namespace text_reader {
bool read_int(std::string_view text, std::int64_t& out);
bool read_uint(std::string_view text, std::uint64_t& out);
bool read_double(std::string_view text, double& out);
bool read_bool(std::string_view text, bool& out);
}  // namespace text_reader

template <class T>
struct FieldCodec;

// A base for codecs of one's own types: no length to measure, so min/max never refuse.
// A specialisation then adds `kind`, from_json, from_text and is_zero:
//
//   template <> struct web::FieldCodec<Stamp> : web::FieldCodecDefaults<Stamp> {
//       static constexpr std::string_view kind = "an RFC 3339 time";
//       static bool from_json(const Json& value, Stamp& out);   // false: the value does not fit
//       static bool from_text(std::string_view text, Stamp& out);
//       static bool is_zero(const Stamp& value);
//   };
template <class T>
struct FieldCodecDefaults {
    static double measure(const T&) { return 0; }
    static std::string at_least(std::string_view key, std::int64_t) { return std::string(key) + " is too small"; }
    static std::string at_most(std::string_view key, std::int64_t) { return std::string(key) + " is too large"; }
};

template <>
struct FieldCodec<std::string> {
    static constexpr std::string_view kind = "a string";
    static bool from_json(const Json& value, std::string& out) {
        if (!value.is_string()) return false;
        out = value.get<std::string>();
        return true;
    }
    static bool from_text(std::string_view text, std::string& out) {
        out = std::string(text);
        return true;
    }
    static bool is_zero(const std::string& value) { return value.empty(); }
    static double measure(const std::string& value) { return static_cast<double>(code_point_count(value)); }
    static std::string at_least(std::string_view key, std::int64_t n) {
        return std::string(key) + " must be at least " + std::to_string(n) + " characters long";
    }
    static std::string at_most(std::string_view key, std::int64_t n) {
        return std::string(key) + " must be at most " + std::to_string(n) + " characters long";
    }
};

template <>
struct FieldCodec<bool> {
    static constexpr std::string_view kind = "true or false";
    static bool from_json(const Json& value, bool& out) {
        if (!value.is_boolean()) return false;
        out = value.get<bool>();
        return true;
    }
    static bool from_text(std::string_view text, bool& out) {
        return text.empty() ? (out = false, true) : text_reader::read_bool(text, out);
    }
    static bool is_zero(bool value) { return !value; }
    static double measure(bool value) { return value ? 1 : 0; }
    static std::string at_least(std::string_view key, std::int64_t n) { return std::string(key) + " is out of range"; }
    static std::string at_most(std::string_view key, std::int64_t n) { return std::string(key) + " is out of range"; }
};

// Numbers share their messages; min/max bound the value itself.
struct NumberMessages {
    static std::string at_least(std::string_view key, std::int64_t n) {
        return std::string(key) + " must be " + std::to_string(n) + " or greater";
    }
    static std::string at_most(std::string_view key, std::int64_t n) {
        return std::string(key) + " must be " + std::to_string(n) + " or less";
    }
};

template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct FieldCodec<T> : NumberMessages {
    static constexpr std::string_view kind = "an integer in range";
    // Integers only: 1.0 and 1e2 are not accepted for an integer field.
    static bool from_json(const Json& value, T& out) {
        if (value.is_number_unsigned()) return fits(value.get<std::uint64_t>(), out);
        if (value.is_number_integer()) return fits(value.get<std::int64_t>(), out);
        return false;
    }
    static bool from_text(std::string_view text, T& out) {
        if (text.empty()) return (out = 0, true);
        if constexpr (std::is_signed_v<T>) {
            std::int64_t v;
            return text_reader::read_int(text, v) && fits(v, out);
        } else {
            std::uint64_t v;
            return text_reader::read_uint(text, v) && fits(v, out);
        }
    }
    static bool is_zero(T value) { return value == 0; }
    static double measure(T value) { return static_cast<double>(value); }

private:
    template <class V>
    static bool fits(V v, T& out) {
        if (!std::in_range<T>(v)) return false;
        out = static_cast<T>(v);
        return true;
    }
};

template <std::floating_point T>
struct FieldCodec<T> : NumberMessages {
    static constexpr std::string_view kind = "a number";
    static bool from_json(const Json& value, T& out) {
        if (!value.is_number()) return false;
        out = value.get<T>();
        return true;
    }
    static bool from_text(std::string_view text, T& out) {
        if (text.empty()) return (out = 0, true);
        double v;
        if (!text_reader::read_double(text, v)) return false;
        out = static_cast<T>(v);
        return true;
    }
    static bool is_zero(T value) { return value == 0; }
    static double measure(T value) { return static_cast<double>(value); }
};

// Any JSON value, kept as it came.
template <>
struct FieldCodec<Json> {
    static constexpr std::string_view kind = "a JSON value";
    static bool from_json(const Json& value, Json& out) {
        out = value;
        return true;
    }
    static bool from_text(std::string_view text, Json& out) {
        out = std::string(text);
        return true;
    }
    static bool is_zero(const Json& value) { return value.is_null(); }
    static double measure(const Json& value) { return static_cast<double>(value.size()); }
    static std::string at_least(std::string_view key, std::int64_t n) { return std::string(key) + " is too small"; }
    static std::string at_most(std::string_view key, std::int64_t n) { return std::string(key) + " is too large"; }
};

// A list: a JSON array, or every value of a repeated query/form key; min/max bound the item count.
template <class E>
struct FieldCodec<std::vector<E>> {
    static constexpr std::string_view kind = "an array";
    static bool from_json(const Json& value, std::vector<E>& out) {
        if (!value.is_array()) return false;
        std::vector<E> items;
        for (const auto& element : value) {
            E item{};
            if (!element.is_null() && !FieldCodec<E>::from_json(element, item)) return false;
            items.push_back(std::move(item));
        }
        out = std::move(items);
        return true;
    }
    static bool from_texts(const std::vector<std::string>& texts, std::vector<E>& out) {
        std::vector<E> items;
        for (const auto& text : texts) {
            E item{};
            if (!FieldCodec<E>::from_text(text, item)) return false;
            items.push_back(std::move(item));
        }
        out = std::move(items);
        return true;
    }
    static bool is_zero(const std::vector<E>& value) { return value.empty(); }
    static double measure(const std::vector<E>& value) { return static_cast<double>(value.size()); }
    static std::string at_least(std::string_view key, std::int64_t n) {
        return std::string(key) + " must hold at least " + std::to_string(n) + " items";
    }
    static std::string at_most(std::string_view key, std::int64_t n) {
        return std::string(key) + " must hold at most " + std::to_string(n) + " items";
    }
};

}  // namespace jox::web
