#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/Base64.h"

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

// Installs the resources once; later calls are ignored, since the shared policy is made from the
// first page and never changes. Thread-safe.
void installPageResources(PageResources resources);

// The installed resources; all empty until installed. Thread-safe.
const PageResources& pageResources();

// The policy every head carries except "GET /": made once from the installed page (from no page
// before that) and no host. Thread-safe.
const std::string& pageContentSecurityPolicy();

}  // namespace lumvane::server
