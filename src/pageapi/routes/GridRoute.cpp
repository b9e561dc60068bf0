/*
 * Decodes a posted grid and hands it to the feed of the admitted holder; a body that fails to
 * decode never reaches a feed.
 */
#include "pageapi/routes/GridRoute.h"

#include "core/PageGrid.h"
#include "pageapi/PageGate.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::pageroutes {

bool storeGrid(const server::PageRequest& request, feeds::SimulatorFeeds& feeds) {
    auto grid = core::PageGrid::decodeRequest(request.body);
    if (!grid)
        return false;
    // The cast is unchecked: the request must carry an admission, and it must be a GateAdmission.
    const auto& admission = static_cast<const pageapi::GateAdmission&>(*request.admission);
    feeds.holderSimulator(admission.holder).feed->setGrid(std::move(*grid));
    return true;
}

}  // namespace lumvane::pageroutes
