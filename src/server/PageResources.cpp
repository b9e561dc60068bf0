/*
 * Bundles the page's resources with the content security policy computed once from the page's
 * bytes, or from empty text without a page.
 */
#include "server/PageResources.h"

#include "http/Replies.h"

namespace lumvane::server {
namespace {

std::string policyOf(const std::optional<core::Bytes>& page) {
    return http::contentSecurityPolicy(
        page ? std::string_view(reinterpret_cast<const char*>(page->data()), page->size())
             : std::string_view(),
        std::nullopt);
}

}  // namespace

// The policy reads the member, since the parameter has been moved from; `resources` must stay
// declared before `policy`.
ServedResources::ServedResources(PageResources resources)
    : resources(std::move(resources)), policy(policyOf(this->resources.indexPage)) {}

std::shared_ptr<const ServedResources> ServedResources::none() {
    static const auto empty = std::make_shared<const ServedResources>(PageResources{});
    return empty;
}

}  // namespace lumvane::server
