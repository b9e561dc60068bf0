#pragma once

#include <cstdint>
#include <string>

#include "platform/updater/FeedUpdateEngine.h"

namespace lumvane::updates {

// What the update window shows for the engine's window state, in the current language. A plain value.
struct UpdateWindowContent {
    bool visible = false;
    std::string title;
    std::string message;
    std::string notes;           // the update's notes while one is offered; empty otherwise
    bool offersChoices = false;  // Install, Later and Skip; otherwise only Close
    bool busy = false;           // a check or a download is under way

    bool operator==(const UpdateWindowContent&) const = default;
};

// This build, as the window names it.
struct RunningBuild {
    std::string version;  // such as "0.1.0"
    std::int64_t build = 0;
};

UpdateWindowContent updateWindowContent(const platform::UpdateWindowState& state,
                                        const RunningBuild& running);

}  // namespace lumvane::updates
