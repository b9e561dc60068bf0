#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lumvane::platform {

// Removes from `folder` the items (files, or folders with everything in them) that belong to this
// user, whose name `matches`, and in which nothing was written for at least `idle`: the item itself
// and, for a folder, each item directly in it. Links and other users' items are left alone, so a
// shared folder such as the temporary one can be swept. Returns how many items went. Blocking.
std::size_t sweepStaleItems(const std::string& folder, const std::function<bool(std::string_view)>& matches,
                            std::chrono::seconds idle);

// What crashed runs of the application leave behind: upload, recording and screenshot folders in the
// temporary folder, and the half-written copies of files replaced atomically (which can hold the
// stored document, tokens included) in the data and configuration folders. Run at start, once
// this process holds its configuration folder. Returns how many items went. Blocking.
std::size_t sweepLeftoversOfEarlierRuns();

}  // namespace lumvane::platform
