#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumvane::core {

// The failure half of a Result, so `return Failure(SomeError::x);` reads at the call site.
template <typename E>
struct Failure {
    E error;
    explicit Failure(E e) : error(std::move(e)) {}
};

// A value or an error, shaped like std::expected (absent from g++ 12 in C++20) so that a later
// switch is mechanical. Thread rule: a plain value.
template <typename T, typename E>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Requires: ok().
    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Requires: !ok().
    const E& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

    T valueOr(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }

  private:
    std::variant<T, E> state_;
};

// Success carrying nothing.
struct Done {
    bool operator==(const Done&) const = default;
};

template <typename E>
using Status = Result<Done, E>;

}  // namespace lumvane::core
