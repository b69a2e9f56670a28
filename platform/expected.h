// Errors are values: a result holds either its value or an error (a text unless said otherwise).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pel_platform {

// Wraps an error so that an Expected constructor can tell it apart from a value; building an
// Expected from it always picks the error side.
template <class E>
struct Unexpected {
    E error;
};

// Decays the argument's type, so a string literal gives Unexpected<const char*>, which the
// converting constructor below turns into the result's E.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

// The variant's index, not its type, tells value (0) from error (1), so T and E may even be the
// same type.
template <class T, class E = std::string>
class [[nodiscard]] Expected {
public:
    Expected(const T& v) : state_(std::in_place_index<0>, v) {}
    Expected(T&& v) : state_(std::in_place_index<0>, std::move(v)) {}
    template <class G>
    Expected(Unexpected<G> u) : state_(std::in_place_index<1>, std::move(u.error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(state_); }
    const T& value() const& { assert(has_value()); return std::get<0>(state_); }
    // The rvalue overloads move the value out, so std::move(result).value() hands it over without
    // a copy.
    T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!has_value()); return std::get<1>(state_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(state_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

private:
    std::variant<T, E> state_;
};

// With no value to hold, success is only failed_ being false; a default-constructed result, as
// "return {};" makes, is a success.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> u) : error_(std::move(u.error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const E& error() const& { assert(failed_); return error_; }
    E&& error() && { assert(failed_); return std::move(error_); }

private:
    // Built even on success, so E must be default constructible.
    E error_{};
    bool failed_ = false;
};

using Status = Expected<void, std::string>;

}  // namespace pel_platform
