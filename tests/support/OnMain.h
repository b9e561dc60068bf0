#pragma once

#include <future>
#include <memory>
#include <utility>

#include "exec/MainExecutor.h"

namespace lumvane::testing {

// Runs `work` on `main` and gives what it gives, once it ran.
template <typename Work>
auto onMain(core::MainExecutor& main, Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    main.post([&task] { task(); });
    return result.get();
}

// Ends an application and the owner's model over it as the desktop does: the application stops and
// its threads end, then the model goes on the main executor, after the background work it used,
// then the application.
template <typename App, typename Model>
void endWithModel(std::unique_ptr<App>& app, std::unique_ptr<Model>& model) {
    app->stop();
    app->join();
    onMain(*app->mainExecutor(), [&model] {
        model.reset();
        return true;
    });
    app.reset();
}

}  // namespace lumvane::testing
