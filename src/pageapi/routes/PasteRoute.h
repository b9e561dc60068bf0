#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Bytes.h"
#include "base/Result.h"
#include "http/RefusalReply.h"
#include "input/PasteLookups.h"
#include "input/PasteboardLocks.h"
#include "server/PageRequest.h"

namespace lumvane::core {
class BlockingPool;
}
namespace lumvane::access {
class AccessRegistry;
}
namespace lumvane::feeds {
class SimulatorFeeds;
}
namespace lumvane::simulators {
class XcodeLookup;
}

namespace lumvane::pageroutes {

// What "POST /api/paste" uses; the pointers are borrowed from the application and outlive it.
struct PasteServices {
    std::shared_ptr<feeds::SimulatorFeeds> feeds;
    access::AccessRegistry* registry = nullptr;
    core::BlockingPool* blocking = nullptr;
    simulators::XcodeLookup* xcode = nullptr;
    std::optional<std::string> toolPath;          // the pasteboard tool, none when missing
    std::shared_ptr<input::PasteTreeReads> tree;  // null while no tree reads are installed
    // Held from the tool's run to the tap on Paste, shared with typing; none takes no lock.
    std::shared_ptr<input::PasteboardLocks> pasteboards;
};

// The text of a paste request: {"text": a string of 1 to 10,000 characters}, else its refusal.
core::Result<std::string, http::RefusalReply> pasteText(const core::Bytes& body);

// "POST /api/paste": puts the text on the pasteboard of the holder's simulator with the pasteboard
// tool (the pasteboard keeps it), holds the focused field until the edit menu opens and taps its
// Paste item, both touches through the input sender; {"outcome": "done"} or a refusal.
server::RouteResult routePaste(const std::shared_ptr<const PasteServices>& services,
                               const server::PageRequest& request,
                               const server::ClientConnection& connection);

}  // namespace lumvane::pageroutes
