#pragma once
// Errors as values at module borders: a function answers either its value or an Error with a kind and
// a text. Callers tell errors apart by their kind, never by their text.
#include <string>
#include <utility>
#include <variant>

namespace jox {

enum class ErrorKind {
    internal,       // a fault of this process or of a store it owns
    not_found,      // the thing asked for does not exist
    invalid_input,  // the caller's input is refused
    unavailable,    // an outside service did not answer or answered a failure
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::internal;
    // A finer kind, defined by the module that built the error (chain::NodeFault for the chain node's
    // answers); 0 when there is none.
    int detail = 0;
    // The id of what the error concerns, where the caller needs it as a value (the transaction of a chain
    // push whose fate is unknown); empty otherwise.
    std::string subject_id;

    bool is(ErrorKind k) const { return kind == k; }
};

inline Error make_error(std::string message, ErrorKind kind = ErrorKind::internal) {
    Error error;
    error.message = std::move(message);
    error.kind = kind;
    return error;
}
inline Error not_found_error(std::string message) { return make_error(std::move(message), ErrorKind::not_found); }
inline Error invalid_input_error(std::string message) {
    return make_error(std::move(message), ErrorKind::invalid_input);
}
inline Error unavailable_error(std::string message) { return make_error(std::move(message), ErrorKind::unavailable); }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(data_); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> data_;
};

// Result of an operation with no value.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }
    const std::string& message() const { return error_.message; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace jox
