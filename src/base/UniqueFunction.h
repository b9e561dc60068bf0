#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace lumvane::core {

template <typename Signature>
class UniqueFunction;

// A callable that owns what it calls and can only be moved, so it can hold move-only captures
// (a completion handler, a promise, a unique_ptr). Empty when default-made or moved from.
// Not thread-safe: one owner at a time.
template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
  public:
    UniqueFunction() = default;

    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                                      std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
    UniqueFunction(F function)  // NOLINT: converts like std::function
        : callable_(std::make_unique<Held<std::decay_t<F>>>(std::move(function))) {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

    explicit operator bool() const { return callable_ != nullptr; }

    // Requires: not empty.
    R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }

  private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args... args) = 0;
    };
    template <typename F>
    struct Held final : Callable {
        explicit Held(F f) : function(std::move(f)) {}
        R call(Args... args) override { return function(std::forward<Args>(args)...); }
        F function;
    };

    std::unique_ptr<Callable> callable_;
};

}  // namespace lumvane::core
