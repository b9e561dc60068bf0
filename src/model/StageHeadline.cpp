/*
 * Chooses the stage's icon, title and detail by the first case that fits: no simulator, someone
 * touching, nobody while sharing is off, nobody while it is on, then those watching. Presences are
 * filtered before any person is considered, so the later cases agree on who counts.
 */
#include "model/StageHeadline.h"

#include <algorithm>
#include <chrono>

#include "core/ActivitySummary.h"
#include "model/LinkMenuItem.h"
#include "texts/Formats.h"
#include "texts/ModelTexts.h"
#include "texts/StageTexts.h"

namespace lumvane::shell {

std::string leaseLine(const Presence& presence, core::WallTime now) {
    const std::chrono::duration<double> connected = now - presence.lease.since;
    return joinedWithDots({presence.lease.browser, core::durationText(connected.count())});
}

StageHeadline StageHeadline::choose(bool hasSimulator, bool isSharing, const std::vector<Presence>& presences,
                                    const std::optional<Presence>& touching, bool isAnyoneConnected,
                                    core::WallTime now) {
    if (!hasSimulator) {
        return {"iphone.slash", texts::stage_lineup_label_no_simulator().text(),
                texts::stage_lineup_label_boot_one().text()};
    }
    // With sharing off only local accesses count: one local and two others leave one.
    std::vector<Presence> counted;
    std::copy_if(presences.begin(), presences.end(), std::back_inserter(counted),
                 [&](const Presence& presence) { return isSharing || presence.access.isLocal; });

    // Matched by access id among the counted, so a toucher who was filtered out gives no touching
    // headline. `end()` stands for that and for nobody touching.
    const auto toucher =
        touching ? std::find_if(counted.begin(), counted.end(),
                                [&](const Presence& presence) { return presence.id() == touching->id(); })
                 : counted.end();

    if (toucher != counted.end()) {
        // Presences on the toucher's own access are left out: ids A, A, B with A touching give one
        // other.
        const auto others = std::count_if(counted.begin(), counted.end(), [&](const Presence& presence) {
            return presence.id() != toucher->id();
        });
        const std::string line = leaseLine(*toucher, now);
        return {"hand.tap", texts::stage_msg_is_touching(access::displayName(toucher->access)).text(),
                others == 0 ? line : texts::stage_msg_device_and_more_watching(line, others).text()};
    }
    if (counted.empty() && !isSharing) {
        return {"lock", texts::stage_title_nobody_can_get_in().text(),
                texts::stage_msg_choose_share_again().text()};
    }
    if (counted.empty()) {
        // The hint to create a link appears only when nobody at all is connected; otherwise the
        // detail stays empty.
        std::optional<std::string> detail;
        if (!isAnyoneConnected)
            detail = texts::stage_simulator_label_create_link_with_share().text();
        return {"person.2.slash", texts::stage_simulator_label_nobody_connected().text(), detail};
    }
    std::vector<std::string> names;
    for (const auto& presence : counted)
        names.push_back(access::displayName(presence.access));
    // Both empty cases have returned, so `front()` is valid. One watcher gets a browser and
    // duration line; three get their names listed.
    const auto count = static_cast<std::int64_t>(counted.size());
    return {"eye", texts::stage_msg_watching(count, names.front()).text(),
            count == 1 ? leaseLine(counted.front(), now) : core::listText(names, core::currentLanguage())};
}

}  // namespace lumvane::shell
