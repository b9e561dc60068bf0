/*
 * Translates the engine's window state into the values the window shows, with the words already
 * resolved to strings. The phase alone selects the title and the flags; the item, the failure and
 * the running build only fill in the message and notes. Nothing is kept between calls, so a caller
 * can compare two results to detect a change.
 */
#include "updates/UpdateWindowContent.h"

#include "texts/UpdatesTexts.h"

namespace lumvane::updates {

namespace {

using Phase = platform::UpdateWindowState::Phase;

// `detail` goes into the four messages that take it; for a malformed feed, or an untrusted feed or
// package, it is ignored.
std::string failureMessage(platform::UpdateFailure failure, const std::string& detail) {
    switch (failure) {
        case platform::UpdateFailure::feedUnreadable:
            return texts::updates_msg_feed_unreadable(detail).text();
        case platform::UpdateFailure::feedMalformed:
            return texts::updates_msg_feed_malformed().text();
        case platform::UpdateFailure::feedNotTrusted:
            return texts::updates_msg_feed_not_trusted().text();
        case platform::UpdateFailure::packageUnreadable:
            return texts::updates_msg_package_unreadable(detail).text();
        case platform::UpdateFailure::packageNotTrusted:
            return texts::updates_msg_package_not_trusted().text();
        case platform::UpdateFailure::packageNotSaved:
            return texts::updates_msg_package_not_saved(detail).text();
        case platform::UpdateFailure::installerNotOpened:
            return texts::updates_msg_installer_not_opened(detail).text();
    }
    // Reached only by a value that no case names.
    return {};
}

}  // namespace

UpdateWindowContent updateWindowContent(const platform::UpdateWindowState& state,
                                        const RunningBuild& running) {
    const std::string runningBuild = std::to_string(running.build);
    // The item's `version` is its build, while displayVersion is the version shown to people. Both
    // strings stay empty without an item.
    const std::string version = state.item ? state.item->displayVersion : std::string();
    const std::string build = state.item ? state.item->version : std::string();
    // The braces below fill the fields by position: visible, title, message, notes, offersChoices,
    // busy.
    switch (state.phase) {
        case Phase::hidden:
            return {};
        case Phase::checking:
            return {true, texts::updates_title_checking().text(), {}, {}, false, true};
        // This phase needs an item, as the notes are read straight from it.
        case Phase::offering:
            return {true,
                    texts::updates_title_available().text(),
                    texts::updates_msg_available(version, build, running.version, runningBuild).text(),
                    state.item->notes,
                    true,
                    false};
        case Phase::upToDate:
            return {true,
                    texts::updates_title_up_to_date().text(),
                    texts::updates_msg_up_to_date(running.version, runningBuild).text(),
                    {},
                    false,
                    false};
        case Phase::downloading:
            return {true, texts::updates_title_downloading().text(), {}, {}, false, true};
        case Phase::handedOver:
            // Version "0.2.0" with build "12" is named "0.2.0 (12)".
            return {true,
                    texts::updates_title_handed_over().text(),
                    texts::updates_msg_handed_over(version + " (" + build + ")").text(),
                    {},
                    false,
                    false};
        case Phase::failed:
            // Without a recorded failure the title stands over an empty message.
            return {true,
                    texts::updates_title_failed().text(),
                    state.failure ? failureMessage(*state.failure, state.detail) : std::string(),
                    {},
                    false,
                    false};
    }
    return {};
}

}  // namespace lumvane::updates
