#pragma once

#include <memory>
#include <vector>

#include "server/Router.h"

namespace lumvane::apps {
struct ScreenshotServices;
}
namespace lumvane::input {
class TextRecognizer;
}
namespace lumvane::pageroutes {
struct PasteServices;
}

namespace lumvane::web::screen {

// What the screen routes use of the application. Shared by every request; immutable.
struct ScreenContext {
    std::shared_ptr<const lumvane::apps::ScreenshotServices> screenshots;
    std::shared_ptr<input::TextRecognizer> recognizer;  // reads the screen's text, made on first use
    std::shared_ptr<const pageroutes::PasteServices> paste;
};

// The screen routes: its text, its screenshots and pasting into it.
std::vector<server::RouteSpec> routes(const ScreenContext& context);

// "GET /api/screenshot": `view` for the query "size=points", else `download`.
server::RouteSpec screenshotRoute(server::PageHandler view, server::PageHandler download);

}  // namespace lumvane::web::screen
