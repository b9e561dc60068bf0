#pragma once

#include "platform/simulator/RuntimeProtocol.h"

namespace lumvane::platform {

class VirtualDevice;

// A device's accessibility, read from Qt's accessibility interfaces of its main screen: the app in
// front (its name and virtual process id, its frame = the whole screen at (0, 0)) and its shown
// elements with their AX roles, texts, frames (points, in the interface orientation, relative to
// the app) and children; hidden and wholly clipped items and their subtrees are left out.
// Thread rule: GUI thread only; it reads the scene as it is, without waiting for anything.

// Switches Qt's platform accessibility on, so that every control has its interface, name and
// role. Requires: a QGuiApplication exists and no scene has been loaded yet.
void activateAccessibility();

// The tree of the app in front of `device`.
protocol::AccessibilityTreeReply readAccessibilityTree(VirtualDevice& device);

}  // namespace lumvane::platform
