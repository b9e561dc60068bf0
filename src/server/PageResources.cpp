#include "server/PageResources.h"

#include <mutex>

#include "http/Replies.h"

namespace lumvane::server {
namespace {

struct Shared {
    std::once_flag once;
    PageResources resources;
    std::string policy;
};

Shared& shared() {
    static Shared value;
    return value;
}

void makeOnce(PageResources resources) {
    std::call_once(shared().once, [&] {
        shared().resources = std::move(resources);
        const auto& page = shared().resources.indexPage;
        shared().policy = http::contentSecurityPolicy(
            page ? std::string_view(reinterpret_cast<const char*>(page->data()), page->size())
                 : std::string_view(),
            std::nullopt);
    });
}

}  // namespace

void installPageResources(PageResources resources) {
    makeOnce(std::move(resources));
}

const PageResources& pageResources() {
    makeOnce({});
    return shared().resources;
}

const std::string& pageContentSecurityPolicy() {
    makeOnce({});
    return shared().policy;
}

}  // namespace lumvane::server
