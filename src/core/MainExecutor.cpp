/*
 * Keeps one process-wide slot for the main executor, constructed on first use, which install()
 * fills and current() reads.
 */
#include "core/MainExecutor.h"

#include "core/Installed.h"

namespace lumvane::core {
namespace {
Installed<MainExecutor>& installedMain() {
    static Installed<MainExecutor> main;
    return main;
}
}  // namespace

std::shared_ptr<MainExecutor> MainExecutor::current() {
    return installedMain().get();
}

void MainExecutor::install(std::shared_ptr<MainExecutor> executor) {
    installedMain().install(std::move(executor));
}

}  // namespace lumvane::core
