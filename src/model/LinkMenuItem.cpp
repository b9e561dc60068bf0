/*
 * Builds the titles of the copy-link menus. Each title joins the access's display name, its
 * simulator and its type, with the simulator's name looked up in the listing that the caller
 * passes in.
 */
#include "model/LinkMenuItem.h"

#include <algorithm>

#include "model/AccessTypeName.h"
#include "texts/ModelTexts.h"

namespace lumvane::shell {
namespace {

std::string simulatorPart(const access::Access& access,
                          const std::optional<std::vector<simulators::Simulator>>& listing) {
    // An access without a fixed simulator is settled before the listing is looked at, so its title
    // is the same with or without a listing.
    if (!access.simulatorID)
        return texts::stage_msg_default_simulator().text();
    if (listing) {
        const auto found =
            std::find_if(listing->begin(), listing->end(), [&](const simulators::Simulator& simulator) {
                return simulator.identifier == *access.simulatorID;
            });
        if (found != listing->end())
            return found->name;
    }
    return texts::stage_msg_simulator_deleted().text();
}

}  // namespace

LinkMenuItem LinkMenuItem::make(const access::Access& access,
                                const std::optional<std::vector<simulators::Simulator>>& listing) {
    return {access.id, joinedWithDots({access::displayName(access), simulatorPart(access, listing),
                                       localizedName(access.accessType)})};
}

std::string joinedWithDots(const std::vector<std::string>& parts) {
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes before each part but the first, so one part stands alone and no parts
        // give an empty line.
        if (i > 0)
            line += " \u00B7 ";
        line += parts[i];
    }
    return line;
}

}  // namespace lumvane::shell
