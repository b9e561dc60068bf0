/*
 * Checks what a ModelSnapshot derives from its plain fields: booted simulators, labels, stage
 * mood, headline, figures and titles. The tests write those fields directly, starting from a
 * fixture with sharing on, two booted simulators, one that is off, and "P" on the stage. A
 * presence reaches a simulator in two steps: show() records what a holder's page displays, then
 * connect() stores the presences and builds the lineup from those choices. The mood test leaves
 * the lineup alone and sets only the presences. Touch ages and connection times are measured
 * against kNow, so the limits can be tested exactly.
 */
#include <gtest/gtest.h>

#include "model/ModelFixtures.h"
#include "model/ModelSnapshot.h"

namespace lumvane::shell {
namespace {

using access::ShownSimulator;
using picture::Quality;
using picture::VideoLink;
using picture::VideoReading;
using simulators::Simulator;
using simulators::SimulatorFamily;
using std::chrono::milliseconds;

class ModelSnapshotTest : public ::testing::Test {
  protected:
    // The simulator members are initialised before this body runs, so they can be copied here
    // although they are declared further down. offPhone_ is listed but not booted, which separates
    // lookups in the whole listing from lookups among booted simulators.
    ModelSnapshotTest() {
        snapshot_.isSharingOn = true;
        snapshot_.listedSimulators = std::vector<Simulator>{phone_, pad_, offPhone_};
        snapshot_.stageDeviceID = "P";
    }

    // Puts the presences on the simulators `choices_` names and the stage on "P".
    void connect(std::vector<Presence> presences) {
        snapshot_.presences = std::move(presences);
        // Reads the presences stored one line earlier and the current choices_, so call show()
        // before connect() and keep these two statements in this order.
        snapshot_.lineup = StageLineup::make(snapshot_.bootedSimulators(), snapshot_.presences, choices_);
    }

    // The key comes from holderFor, so this also works for the Mac's own access, whose holder does
    // not use the browser named in the lease. A second call for the same holder replaces the first
    // choice.
    void show(const Presence& presence, const Simulator& simulator) {
        choices_.shown[holderFor(presence.access, presence.lease)] = simulator;
    }

    // Works on a copy, so one base presence can serve many table rows, each with its own touch
    // time and device.
    static Presence touchedAt(Presence presence, core::WallTime when, std::optional<std::string> device) {
        presence.lease.lastTouch = when;
        presence.lease.lastTouchDeviceID = std::move(device);
        return presence;
    }

    // The expected labels and headlines are English texts, so this member comes first and lives as
    // long as the test.
    InEnglish english_;
    const Simulator phone_ = aSimulator("P", "iPhone 16", SimulatorFamily::iPhone, "iOS 18.2");
    const Simulator pad_ = aSimulator("T", "iPad Air", SimulatorFamily::iPad, "iPadOS 18.2");
    const Simulator offPhone_ = aSimulator("X", "iPhone SE", SimulatorFamily::iPhone, "iOS 17.5", false);
    FakeChoices choices_;
    ModelSnapshot snapshot_;
};

// A fixed access shows its simulator's name and system only while that simulator is booted. "X" is
// in the listing but off, so the lookup finds nothing and the label shrinks to the access type.
TEST_F(ModelSnapshotTest, BootedSimulatorsAndLabels) {
    EXPECT_EQ(snapshot_.bootedSimulators(), (std::vector<Simulator>{phone_, pad_}));
    EXPECT_EQ(snapshot_.bootedSimulator("X"), std::nullopt);
    EXPECT_EQ(snapshot_.bootedSimulator(std::nullopt), std::nullopt);
    EXPECT_EQ(snapshot_.bootedSimulator("T"), pad_);

    auto fixed = anAccess(1, "Ana");
    fixed.simulatorID = "P";
    EXPECT_EQ(snapshot_.accessLabel(fixed), "View only · iPhone 16 · iOS 18.2");
    fixed.simulatorID = "X";
    EXPECT_EQ(snapshot_.accessLabel(fixed), "View only");
}

TEST_F(ModelSnapshotTest, NoListingYetGivesBareLabelsAndTheDefaultScreen) {
    // An unset listing differs from an empty one in type, but here it also reads as no booted
    // simulators. "P" is still the stage device, yet nothing can be resolved from it, so label,
    // family and size take their fallbacks.
    snapshot_.listedSimulators.reset();
    auto fixed = anAccess(1, "Ana");
    fixed.simulatorID = "P";
    EXPECT_TRUE(snapshot_.bootedSimulators().empty());
    EXPECT_EQ(snapshot_.accessLabel(fixed), "View only");
    EXPECT_EQ(snapshot_.stageFamily(), SimulatorFamily::iPhone);
    EXPECT_EQ(snapshot_.stageScreenPoints(), (simulators::Size{440, 956}));
    // With no simulator to ask, the snapshot's own screenPoints replaces the 440 by 956 default.
    snapshot_.screenPoints = simulators::Size{393, 852};
    EXPECT_EQ(snapshot_.stageScreenPoints(), (simulators::Size{393, 852}));
    EXPECT_EQ(snapshot_.stageHeadline(kNow).symbolName, "iphone.slash");
}

TEST_F(ModelSnapshotTest, StageFamilyAndScreenFollowTheFirstKnownSimulator) {
    auto pad = pad_;
    pad.screenPoints = simulators::Size{820, 1180};
    snapshot_.listedSimulators = std::vector<Simulator>{phone_, pad};
    // phone_ stands first in the listing, so an iPad answer shows that the entry was matched by
    // the stage device's ID and not taken by position.
    snapshot_.stageDeviceID = "T";
    EXPECT_EQ(snapshot_.stageFamily(), SimulatorFamily::iPad);
    EXPECT_EQ(snapshot_.stageScreenPoints(), (simulators::Size{820, 1180}));
    // A shown simulator that does not tell its screen falls back to the default, not further.
    snapshot_.shownSimulator = aSimulator("W", "Watch", SimulatorFamily::appleWatch);
    // "T" is still listed and on the stage with its 820 by 1180 screen, but neither its family nor
    // its size comes back: the shown simulator is asked first, and its answer settles both.
    EXPECT_EQ(snapshot_.stageFamily(), SimulatorFamily::appleWatch);
    EXPECT_EQ(snapshot_.stageScreenPoints(), (simulators::Size{440, 956}));
}

// An access fixed to a simulator is answered from the booted ones, connected or not: "X" gives off
// and "T" gives its ID. An access that is not fixed is answered from the lineup. The default
// ShownSimulator is the third outcome, for an access that is neither fixed nor placed.
TEST_F(ModelSnapshotTest, SimulatorIDHasThreeOutcomes) {
    auto fixedOff = anAccess(1, "Ana");
    fixedOff.simulatorID = "X";
    auto fixedOn = anAccess(2, "Bea");
    fixedOn.simulatorID = "T";
    const auto guest = aPresence(aGuestAccess(3), "g");
    const auto watchingGuest = aPresence(aGuestAccess(4), "h");
    show(watchingGuest, pad_);
    // Only watchingGuest connects. The other guest and Cid have no place in the lineup, which is
    // what leads them to the default outcome.
    connect({watchingGuest});

    EXPECT_EQ(snapshot_.simulatorID(fixedOff), (ShownSimulator{ShownSimulator::Kind::off, {}}));
    EXPECT_EQ(snapshot_.simulatorID(fixedOn), (ShownSimulator{ShownSimulator::Kind::simulator, "T"}));
    EXPECT_EQ(snapshot_.simulatorID(guest.access), ShownSimulator{});
    EXPECT_EQ(snapshot_.simulatorID(watchingGuest.access),
              (ShownSimulator{ShownSimulator::Kind::simulator, "T"}));
    EXPECT_EQ(snapshot_.simulatorID(anAccess(5, "Cid")), ShownSimulator{});
}

// A touch counts while it is less than two seconds old, so 1900 ms is touching and exactly 2000 ms
// is only watching; a touch dated 500 ms ahead counts too. Its device must equal the stage device,
// and two unset devices are equal. Among several live touches the latest wins, and on a tie the
// presence earlier in the list.
TEST_F(ModelSnapshotTest, MoodAndTouchingPresence) {
    const auto ana = aPresence(anAccess(1, "Ana"), "a");
    const auto bea = aPresence(anAccess(2, "Bea"), "b");
    struct Case {
        const char* name;
        bool isSharing;
        std::optional<std::string> stageDevice;
        std::vector<Presence> presences;
        StageMood mood;
        std::optional<std::string> toucher;
    };
    // In the row with sharing off, the mood is off while the toucher is still Ana: the sharing
    // switch decides the mood but does not filter touchingPresence.
    const Case cases[] = {
        {"nobody", true, "P", {}, StageMood::idle, std::nullopt},
        {"someoneOnAnotherSimulator", true, "P", {ana}, StageMood::watching, std::nullopt},
        {"touched1.9sAgo",
         true,
         "P",
         {touchedAt(ana, kNow - milliseconds(1900), "P")},
         StageMood::touching,
         "Ana"},
        {"touchedExactly2sAgo",
         true,
         "P",
         {touchedAt(ana, kNow - milliseconds(2000), "P")},
         StageMood::watching,
         std::nullopt},
        {"touchDatedLater",
         true,
         "P",
         {touchedAt(ana, kNow + milliseconds(500), "P")},
         StageMood::touching,
         "Ana"},
        {"touchedAnotherDevice", true, "P", {touchedAt(ana, kNow, "T")}, StageMood::watching, std::nullopt},
        {"noDeviceOnEitherSide",
         true,
         std::nullopt,
         {touchedAt(ana, kNow, std::nullopt)},
         StageMood::touching,
         "Ana"},
        {"deviceOnlyOnTheTouch",
         true,
         std::nullopt,
         {touchedAt(ana, kNow, "P")},
         StageMood::watching,
         std::nullopt},
        {"offWithALiveTouch", false, "P", {touchedAt(ana, kNow, "P")}, StageMood::off, "Ana"},
        {"latestToucherWins",
         true,
         "P",
         {touchedAt(ana, kNow - milliseconds(900), "P"), touchedAt(bea, kNow - milliseconds(100), "P")},
         StageMood::touching,
         "Bea"},
        {"sameInstantTheEarlierWins",
         true,
         "P",
         {touchedAt(ana, kNow - milliseconds(100), "P"), touchedAt(bea, kNow - milliseconds(100), "P")},
         StageMood::touching,
         "Ana"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot_.isSharingOn = c.isSharing;
        snapshot_.stageDeviceID = c.stageDevice;
        // The lineup is not rebuilt here, so mood and toucher must come from the presences and
        // their leases alone. That is why Ana counts as watching without any simulator being
        // recorded for her.
        snapshot_.presences = c.presences;
        EXPECT_EQ(snapshot_.stageMood(kNow), c.mood);
        const auto toucher = snapshot_.touchingPresence(kNow);
        // Comparing optional names lets a missing toucher fail as a plain mismatch instead of
        // dereferencing an empty optional.
        EXPECT_EQ(toucher ? std::optional<std::string>(toucher->access.name) : std::nullopt, c.toucher);
    }
}

TEST_F(ModelSnapshotTest, HeadlineNamesThePeopleOnTheStageSimulator) {
    const auto ana = aPresence(anAccess(1, "Ana"), "a");
    const auto bea = aPresence(anAccess(2, "Bea"), "b");
    show(ana, phone_);
    show(bea, pad_);
    // Both people are connected, but only Ana's page shows "P", so the headline counts one watcher
    // and leaves Bea out.
    connect({ana, bea});
    EXPECT_EQ(snapshot_.stageHeadline(kNow),
              (StageHeadline{"eye", "1 watching, with Ana", "Safari · 1h 5m"}));
    // Nobody watches "X", but Ana and Bea are still connected elsewhere, so the headline carries
    // no detail line.
    snapshot_.stageDeviceID = "X";
    EXPECT_EQ(snapshot_.stageHeadline(kNow),
              (StageHeadline{"person.2.slash", "Nobody connected", std::nullopt}));
}

TEST_F(ModelSnapshotTest, FiguresTakeTheSlowestWorstAndLongestOnTheStage) {
    const auto video = aPresence(anAccess(1, "Ana"), "a");
    const auto frames = aPresence(anAccess(2, "Bea"), "b");
    const auto elsewhere = aPresence(anAccess(3, "Cid"), "c");
    show(video, phone_);
    show(frames, phone_);
    show(elsewhere, pad_);
    connect({video, frames, elsewhere});
    // Dan has an access but no presence, which makes the access count 4 while the connected count
    // stays 3.
    snapshot_.accesses = {video.access, frames.access, elsewhere.access, anAccess(4, "Dan")};
    snapshot_.selectedAddress = "mac.local";
    snapshot_.localIPAddress = "192.168.1.4";
    snapshot_.videoReadings[{video.id(), "a"}] = VideoReading{24, 0.080};
    snapshot_.links[{video.id(), "a"}] = VideoLink{Quality::lowest, 1};  // the reading wins
    snapshot_.links[{frames.id(), "b"}] = VideoLink{Quality::low, 12};
    snapshot_.videoReadings[{elsewhere.id(), "c"}] = VideoReading{2, 0.900};  // not on the stage

    // On the stage are Ana's reading with 24 frames and Bea's link with 12, so the slower 12 is
    // expected. If Ana's link were used, the result would be 1 frame and the lowest quality; if
    // Cid's reading were, 2 frames and 0.900 s. Only Ana has a round trip there, so 0.080 s
    // stands.
    StageFigures expected;
    expected.isSharing = true;
    expected.accessCount = 4;
    expected.host = "mac.local";
    expected.port = "47380";
    expected.connected = 3;
    expected.framesPerSecond = 12;
    expected.quality = Quality::low;
    expected.roundTrip = 0.080;
    expected.hostChoice = HostChoice{"192.168.1.4"};
    EXPECT_EQ(snapshot_.stageFigures(), expected);

    snapshot_.stageDeviceID = "X";  // nobody on the stage simulator
    const auto empty = snapshot_.stageFigures();
    EXPECT_EQ(empty.framesPerSecond, std::nullopt);
    EXPECT_EQ(empty.quality, std::nullopt);
    EXPECT_EQ(empty.roundTrip, std::nullopt);
    // The connected count covers everyone in the snapshot, so it stays at 3 when the stage has no
    // watchers and the three video figures become unset.
    EXPECT_EQ(empty.connected, 3);
}

TEST_F(ModelSnapshotTest, TheMacsOwnPageCountsInTheFigures) {
    const auto mac = aPresence(aLocalAccess(1), "page-browser-id");
    show(mac, phone_);
    connect({mac});
    // The lease names "page-browser-id", but holderFor gives the Mac's own access a holder of its
    // own. The reading has to be stored under that key for the figures to find it.
    snapshot_.videoReadings[holderFor(mac.access, mac.lease)] = VideoReading{30, 0.010};
    const auto figures = snapshot_.stageFigures();
    EXPECT_EQ(figures.framesPerSecond, 30);
    EXPECT_EQ(figures.roundTrip, 0.010);
}

TEST_F(ModelSnapshotTest, HostChoiceOnlyWithoutTheUsersOwnCertificate) {
    const std::optional<bool> served[] = {std::nullopt, false, true};
    // Paired by index with the flags above: unset and false both offer a choice, here without an
    // address because none is set, and true removes the choice altogether.
    const std::optional<HostChoice> choice[] = {HostChoice{}, HostChoice{}, std::nullopt};
    for (int i = 0; i < 3; ++i) {
        snapshot_.isServedCertificateOwn = served[i];
        EXPECT_EQ(snapshot_.stageFigures().hostChoice, choice[i]);
    }
}

TEST_F(ModelSnapshotTest, SimulatorTitles) {
    auto fixedOff = anAccess(1, "Ana");
    fixedOff.simulatorID = "X";
    auto fixedOn = anAccess(2, "Bea");
    fixedOn.simulatorID = "T";
    const auto follows = anAccess(3, "Cid");
    const auto mac = aPresence(aLocalAccess(4), "any");
    // There is no connect() here, because simulatorTitle receives choices_ as an argument and the
    // title does not need a lineup.
    show(mac, pad_);
    struct Case {
        const char* name;
        access::Access access;
        std::optional<access::Lease> lease;
        std::string title;
    };
    // The lease switches the question. Without one, the title tells what the access is set to, so
    // an access that is not fixed reads "Simulator on stage". With one, it tells what that
    // holder's page shows, so the same access reads "Simulator off" when choices_ has no entry for
    // it.
    const Case cases[] = {
        {"fixedToAnOffSimulator", fixedOff, std::nullopt, "Simulator off"},
        {"fixedToABootedSimulator", fixedOn, std::nullopt, "iPad Air · iPadOS 18.2"},
        {"followsTheStage", follows, std::nullopt, "Simulator on stage"},
        {"heldAndShowingNothing", follows, aLease("x"), "Simulator off"},
        {"theMacsPageByItsOwnHolder", mac.access, mac.lease, "iPad Air · iPadOS 18.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapshot_.simulatorTitle(c.access, c.lease, choices_), c.title);
    }
}

TEST_F(ModelSnapshotTest, LeaseOfTheFirstPresence) {
    const auto ana = aPresence(anAccess(1, "Ana"), "a");
    auto again = aPresence(anAccess(1, "Ana"), "second");
    // Both presences have the same access ID and differ in their browser, so the lookup has two
    // matches and must take the one that comes first in the list.
    connect({ana, again});
    EXPECT_EQ(snapshot_.leaseForAccess(ana.id())->browserID, "a");
    EXPECT_EQ(snapshot_.leaseForAccess(uuidNumber(9)), std::nullopt);
}

}  // namespace
}  // namespace lumvane::shell
