/*
 * Runs work after a delay on an io_context, with one steady_timer for each call.
 */
#include "picture/Timers.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <system_error>

namespace lumvane::picture {

void AsioTimers::after(core::BootTime delay, core::UniqueFunction<void()> work) {
    auto timer = std::make_shared<asio::steady_timer>(context_, delay);
    auto held = std::make_shared<core::UniqueFunction<void()>>(std::move(work));
    // The handler's captures keep timer and work alive until it has run.
    timer->async_wait([timer, held](const std::error_code& error) {
        if (!error)
            (*held)();
    });
}

}  // namespace lumvane::picture
