/*
 * Keeps the installed route handlers and feed hooks in one process-wide box each, and hands them
 * out as shared pointers that are not null even before an install.
 */
#include "server/RouteHandlers.h"

#include "core/Installed.h"

namespace lumvane::server {
namespace {

// The fallback is one shared default object per type; its slots are empty, so callers test a slot
// before calling it.
template <typename T>
std::shared_ptr<const T> installedOrEmpty(core::Installed<const T>& box) {
    if (auto service = box.get())
        return service;
    static const auto empty = std::make_shared<const T>();
    return empty;
}

core::Installed<const RouteHandlers>& handlersBox() {
    static core::Installed<const RouteHandlers> box;
    return box;
}

core::Installed<const FeedHooks>& hooksBox() {
    static core::Installed<const FeedHooks> box;
    return box;
}

}  // namespace

void installRouteHandlers(std::shared_ptr<const RouteHandlers> handlers) {
    handlersBox().install(std::move(handlers));
}
std::shared_ptr<const RouteHandlers> routeHandlers() {
    return installedOrEmpty(handlersBox());
}

void installFeedHooks(std::shared_ptr<const FeedHooks> hooks) {
    hooksBox().install(std::move(hooks));
}
std::shared_ptr<const FeedHooks> feedHooks() {
    return installedOrEmpty(hooksBox());
}

}  // namespace lumvane::server
