/*
 * Checks the functions that turn an access into what its row and the accesses card show: the flags
 * for its actions, the time line with its dot, the initial on the avatar and the note on invalid
 * attempts. They work on plain values, and where time matters it is measured from kNow, so the
 * expected texts can be written out exactly. For the time line a lease comes before expiry, expiry
 * before pause, and the last use is told when neither lease nor expiry applies.
 */
#include <gtest/gtest.h>

#include "model/ModelFixtures.h"
#include "panels/AccessRow.h"
#include "panels/AccessesCardEntries.h"
#include "texts/Formats.h"

namespace lumvane::panels {
namespace {

using core::Language;
using namespace std::chrono_literals;
using shell::anAccess;
using shell::kNow;

// The inputs come first, then the expected actions, text and dot. Rows are filled by position, so
// a field added in the middle shifts the values of every row.
struct RowCase {
    const char* what;
    bool isSharing;
    bool isPaused;
    std::optional<core::WallTime> expiresAt;
    bool hasLease;
    bool isLocal;
    std::optional<core::WallTime> lastUsed;
    AccessRowActions actions;
    std::string text;
    TimeDot dot;
};

TEST(AccessRowTest, TheSwitchAvatarAndTimeLineFollowSharingPauseExpiryLeaseAndLastUse) {
    // Turning sharing off clears all three flags but leaves the time line alone, which still tells
    // the last use. An expiry equal to kNow already counts as past, and a last use 26 hours back
    // reads "yesterday", not as hours.
    const std::vector<RowCase> cases = {
        {"sharing, on, never used",
         true,
         false,
         std::nullopt,
         false,
         false,
         std::nullopt,
         {true, true, false},
         "Not used yet",
         TimeDot::none},
        {"not sharing",
         false,
         false,
         std::nullopt,
         false,
         false,
         kNow - 5min,
         {false, false, false},
         "Last used 5 minutes ago",
         TimeDot::none},
        {"expiring exactly now counts as expired",
         true,
         false,
         kNow,
         false,
         false,
         std::nullopt,
         {false, false, true},
         "Expired " + core::dateText(kNow, core::DateStyle::dateAndTime, Language::english),
         TimeDot::red},
        {"paused, not expired",
         true,
         true,
         kNow + 1h,
         false,
         false,
         kNow - 26h,
         {false, true, true},
         "Paused · Last used yesterday",
         TimeDot::paused},
        {"paused and expired shows the expiry",
         true,
         true,
         kNow - 1h,
         false,
         false,
         std::nullopt,
         {false, false, true},
         "Expired " + core::dateText(kNow - 1h, core::DateStyle::dateAndTime, Language::english),
         TimeDot::red},
        {"a connected lease outranks pause and expiry",
         true,
         true,
         kNow - 1h,
         true,
         false,
         std::nullopt,
         {false, false, true},
         "Connected for 1h 5m",
         TimeDot::inUse},
        {"the local access never used",
         true,
         false,
         std::nullopt,
         false,
         true,
         std::nullopt,
         {true, true, false},
         "This computer, not used yet",
         TimeDot::none},
        {"the local access used",
         true,
         false,
         std::nullopt,
         false,
         true,
         kNow - 3h,
         {true, true, false},
         "This computer, last used 3 hours ago",
         TimeDot::none},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        auto access = anAccess(1, "Ana");
        access.isPaused = row.isPaused;
        access.expiresAt = row.expiresAt;
        access.isLocal = row.isLocal;
        access.lastUsed = row.lastUsed;
        const auto lease = row.hasLease ? std::optional(shell::aLease("browser")) : std::nullopt;
        // The actions are worked out without the lease. The connected row, paused and past its
        // expiry, therefore has the flags of an expired one although its time line says it is
        // connected.
        EXPECT_EQ(AccessRowActions::make(access, row.isSharing, kNow), row.actions);
        const auto line = accessTimeLine(access, lease, kNow, Language::english);
        EXPECT_EQ(line.text, row.text);
        EXPECT_EQ(line.dot, row.dot);
    }
}

TEST(AccessRowTest, TheTimeLineSpeaksSpanish) {
    auto access = anAccess(1, "Ana");
    access.isPaused = true;
    // With no last use, the paused line still has its second half, here the text for never used.
    EXPECT_EQ(accessTimeLine(access, std::nullopt, kNow, Language::spanish).text,
              "En pausa · Sin usar todavía");
    access.lastUsed = kNow - 2 * 24h;
    // Called directly, this gives only the last use; the access is still paused, but that part is
    // added by the time line. Two full days read as "2 días".
    EXPECT_EQ(lastUseText(access, kNow, Language::spanish), "Usado por última vez hace 2 días");
}

TEST(AccessRowTest, TheInitialIsTheFirstWholeCharacterOfTheOwnNameUpperCased) {
    // Spaces in front are skipped, then one whole visible character is taken and upper-cased.
    // Taking a single byte or code point would drop the accent in the second row and cut the emoji
    // in the third, which is three code points in eleven bytes. A name with nothing but spaces, or
    // none at all, gives a question mark.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  ana ", "A"},
        {"e\xCC\x81lodie", "E\xCC\x81"},  // e + combining acute stays whole
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB team",
         "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},  // a joined emoji
        {"   ", "?"},
        {"", "?"},
    };
    for (const auto& [name, initial] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(avatarInitial(anAccess(1, name)), initial);
    }
    // A guest shows its stored name's initial, not its label's.
    auto guest = shell::aGuestAccess(2);
    guest.name = "zed";
    EXPECT_EQ(avatarInitial(guest), "Z");
}

TEST(AccessesCardTest, TheInvalidAttemptsNoteCountsAllAndBreaksATieOnTheNewestByAddress) {
    // Without attempts there is no note at all, which is different from an empty text.
    EXPECT_EQ(invalidAttemptsNote({}, Language::english), std::nullopt);
    const auto time = core::dateText(kNow, core::DateStyle::timeOnly, Language::english);
    // Many orders of insertion, one answer.
    for (const auto& order : {std::vector<std::string>{"10.0.0.9", "10.0.0.2", "10.0.0.5"},
                              std::vector<std::string>{"10.0.0.5", "10.0.0.9", "10.0.0.2"}}) {
        std::unordered_map<std::string, access::InvalidAttempts> attempts;
        // Three addresses with 2 attempts each make 6. The one ending in 5 is an hour older, and
        // those ending in 9 and 2 tie at kNow, so the lower address is named. An unordered map
        // promises no order, so without that rule the note could change from one run to the next.
        for (const auto& address : order)
            attempts[address] = {2, address == "10.0.0.5" ? kNow - 1h : kNow};
        EXPECT_EQ(invalidAttemptsNote(attempts, Language::english),
                  "6 invalid attempts, the last from 10.0.0.2 at " + time);
    }
}

}  // namespace
}  // namespace lumvane::panels
