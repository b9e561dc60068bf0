#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace lumvane::core {

// The completion handler of a suspended wait, parked until another thread resumes it: how the
// system's own awaitables (latches, process ends) hold their waiters. resume() posts the handler
// to its own executor with the given values; only the first call counts. While parked, the wait
// counts as outstanding work of that executor, so its io_context keeps running for it; once the
// handler is posted, nothing of the executor is kept. Copies share the one handler.
// Thread-safe.
template <typename... Args>
class ParkedHandler {
  public:
    ParkedHandler() = default;

    // Parks `handler`. When its cancellation slot is connected, a cancellation of the wait calls
    // `onCancel(parked)` with a copy of this parked handler, on the thread that emits it (the
    // wait's own executor); it usually resumes the wait with a "cancelled" value. A cancellation
    // after the wait was resumed calls nothing. `onCancel` must not block.
    template <typename Handler, typename OnCancel>
    ParkedHandler(Handler handler, OnCancel onCancel) {
        auto held = std::make_shared<Held<Handler>>(std::move(handler));
        auto slot = asio::get_associated_cancellation_slot(*held->handler);
        if (slot.is_connected()) {
            // Weak: the slot lives in the waiting coroutine, which the parked handler keeps alive.
            slot.assign([weak = std::weak_ptr<State>(held),
                         onCancel = std::move(onCancel)](asio::cancellation_type) mutable {
                if (auto state = weak.lock(); state && state->isPending())
                    onCancel(ParkedHandler(std::move(state)));
            });
        }
        state_ = std::move(held);
    }

    // Posts the handler with `args`; true when this call resumed it, false when another had.
    bool resume(Args... args) const {
        return state_ && state_->resume(std::tuple<Args...>(std::move(args)...));
    }

    // False once resumed, and for an empty parked handler.
    bool isPending() const { return state_ && state_->isPending(); }

  private:
    struct State {
        virtual ~State() = default;
        virtual bool resume(std::tuple<Args...> args) = 0;
        virtual bool isPending() = 0;
    };

    template <typename Handler>
    struct Held final : State {
        using WorkExecutor = decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                                                   asio::execution::outstanding_work.tracked));

        explicit Held(Handler parked)
            : work(asio::prefer(asio::get_associated_executor(parked),
                                asio::execution::outstanding_work.tracked)),
              handler(std::move(parked)) {}

        bool resume(std::tuple<Args...> args) override {
            std::optional<Handler> taken;
            std::optional<WorkExecutor> executor;
            {
                std::scoped_lock lock(mutex);
                if (!handler)
                    return false;
                // Handlers can be moved but not assigned.
                taken.emplace(std::move(*handler));
                handler.reset();
                executor.emplace(std::move(*work));
                work.reset();
            }
            auto run = [resumed = std::move(*taken), args = std::move(args)]() mutable {
                asio::get_associated_cancellation_slot(resumed).clear();
                std::apply(std::move(resumed), std::move(args));
            };
            taken.reset();
            asio::post(*executor, std::move(run));
            // The tracked executor goes last: until then the io_context cannot run out of work.
            executor.reset();
            return true;
        }

        bool isPending() override {
            std::scoped_lock lock(mutex);
            return handler.has_value();
        }

        std::mutex mutex;
        // Guarded by mutex; both are emptied together by the one resume.
        std::optional<WorkExecutor> work;
        std::optional<Handler> handler;
    };

    explicit ParkedHandler(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace lumvane::core
