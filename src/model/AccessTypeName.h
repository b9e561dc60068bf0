#pragma once

#include <string>

#include "access/Access.h"

namespace lumvane::shell {

// The label of an access type in the current language: "common_label_control" for control,
// "common_label_view_only" for view only.
std::string localizedName(access::AccessType type);

}  // namespace lumvane::shell
