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

// Early return as the normal flow, for a function that returns a Result with the same error type
// as the step it tries (never inside a coroutine, which must co_return):
//   LUMVANE_TRY(keychain.add(item));                        returns the step's failure, if any;
//   LUMVANE_TRY_ASSIGN(auto device, runningDevice(udid));   the same, else moves the step's value
//                                                           into the declared variable.
// The step runs exactly once; its error is passed on unchanged.
#define LUMVANE_TRY(...)                                           \
    do {                                                           \
        auto&& lumvaneTried = (__VA_ARGS__);                       \
        if (!lumvaneTried)                                         \
            return ::lumvane::core::Failure(lumvaneTried.error()); \
    } while (false)

#define LUMVANE_TRY_ASSIGN(declaration, ...) \
    LUMVANE_TRY_ASSIGN_(LUMVANE_TRY_NAME_(lumvaneTried, __LINE__), declaration, __VA_ARGS__)

#define LUMVANE_TRY_NAME_(prefix, line) LUMVANE_TRY_JOIN_(prefix, line)
#define LUMVANE_TRY_JOIN_(prefix, line) prefix##line
#define LUMVANE_TRY_ASSIGN_(tried, declaration, ...)    \
    auto tried = (__VA_ARGS__);                         \
    if (!tried)                                         \
        return ::lumvane::core::Failure(tried.error()); \
    declaration = std::move(tried).value()
