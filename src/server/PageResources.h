#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Base64.h"

namespace lumvane::server {

// The fixed resources of the web page that the server answers itself, read once from the
// application's resources by whoever starts the server. A plain value.
struct PageResources {
    std::optional<core::Bytes> indexPage;  // the page; "GET /" answers 503 without it
    std::optional<core::Bytes> lightIcon;  // "/icon.png"
    std::optional<core::Bytes> darkIcon;   // "/icon-dark.png"
    std::optional<core::Bytes> favicon;    // "/favicon.svg"
    std::string spanishTexts = "{}";       // "/texts/es.json"
};

// The resources one server answers with, and the policy every head it writes carries except
// "GET /": made once from the page (from no page without one) and no host. The server hands it to
// each of its connections. Immutable; thread-safe.
struct ServedResources {
    explicit ServedResources(PageResources resources);

    const PageResources resources;
    const std::string policy;

    // Shared resources without any page, icon or texts, for a server started without them.
    static std::shared_ptr<const ServedResources> none();
};

}  // namespace lumvane::server
