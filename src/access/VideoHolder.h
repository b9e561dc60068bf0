#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

#include "access/UuidHash.h"

namespace lumvane::access {

// Who holds a page, a feed or a video: an access and one browser's identity on it. Every browser
// on the Mac's own access is the one holder "this-mac-" + the access id. A plain value.
struct VideoHolder {
    Uuid accessID;
    std::string browserID;

    auto operator<=>(const VideoHolder&) const = default;
    bool operator==(const VideoHolder&) const = default;
};

// The browser id of the one holder of the Mac's own access.
inline std::string thisMacBrowserID(const Uuid& accessID) {
    return "this-mac-" + accessID.text();
}

}  // namespace lumvane::access

template <>
struct std::hash<lumvane::access::VideoHolder> {
    std::size_t operator()(const lumvane::access::VideoHolder& holder) const noexcept {
        return lumvane::access::UuidHash{}(holder.accessID) ^
               (std::hash<std::string>{}(holder.browserID) << 1);
    }
};
