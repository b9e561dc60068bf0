/*
 * Checks how presences are compared and keyed, how StageLineup sorts simulators and places people
 * under them, and the texts of link menu items, the sharing line and access types.
 * StageLineup::make takes the simulators, the presences and the recorded choices, looks up each
 * presence by its holder, and puts it under the matching simulator or into the elsewhere list.
 * Lookups by simulator or by access then read the finished lineup. The equality tests matter to
 * the lineup too, because two lineups compare equal only if the presences inside them do.
 */
#include <gtest/gtest.h>

#include "model/AccessTypeName.h"
#include "model/LinkMenuItem.h"
#include "model/MenuBarUse.h"
#include "model/ModelFixtures.h"
#include "model/StageLineup.h"

namespace lumvane::shell {
namespace {

using simulators::Simulator;
using simulators::SimulatorFamily;

// Keeps the order of the input, so comparing the result checks the sorting as well as the members.
std::vector<std::string> identifiers(const std::vector<Simulator>& simulators) {
    std::vector<std::string> ids;
    for (const auto& simulator : simulators)
        ids.push_back(simulator.identifier);
    return ids;
}

// Also keeps the order, which lets the tests see that people stay in the order they were given.
std::vector<std::string> names(const std::vector<Presence>& presences) {
    std::vector<std::string> result;
    for (const auto& presence : presences)
        result.push_back(presence.access.name);
    return result;
}

TEST(Presence, EqualWhenOnlyTheLeaseTimesOfRequestsDiffer) {
    const Presence base = aPresence(anAccess(1, "Ana"));
    auto later = base;
    // Both of these times are left out of the comparison, so a presence that differs in nothing
    // else still equals the base.
    later.lease.lastSeen += std::chrono::seconds(1);
    later.lease.lastActive += std::chrono::seconds(3);
    EXPECT_EQ(later, base);

    auto touched = base;
    touched.lease.lastTouch = kNow;
    auto renamed = base;
    renamed.access.name = "Eva";
    auto rejoined = base;
    rejoined.lease.since += std::chrono::seconds(1);
    // Each variant changes one compared value: the last touch, the access name or the start of the
    // lease. Any one of them is enough to make the presences differ.
    for (const auto& other : {touched, renamed, rejoined})
        EXPECT_NE(other, base);
}

TEST(Presence, TheMacsOwnAccessIsOneHolderWhateverItsLeaseSays) {
    const auto local = aLocalAccess(1);
    // The lease's browser is dropped for the Mac's own access, so its page has the same holder in
    // whichever browser it is opened. For other accesses the browser is part of the key, and two
    // browsers are two holders.
    EXPECT_EQ(holderFor(local, aLease("some-browser")),
              (access::VideoHolder{local.id, "this-mac-00000000-0000-0000-0000-000000000001"}));
    const auto ana = anAccess(2, "Ana");
    EXPECT_EQ(holderFor(ana, aLease("browser-a")), (access::VideoHolder{ana.id, "browser-a"}));
}

class StageLineupTest : public ::testing::Test {
  protected:
    const Simulator phone_ = aSimulator("P", "iPhone 16");
    const Simulator pad_ = aSimulator("T", "iPad Air", SimulatorFamily::iPad);
    const Simulator offPhone_ = aSimulator("X", "iPhone SE", SimulatorFamily::iPhone, "iOS 18.2", false);
    FakeChoices choices_;
};

TEST_F(StageLineupTest, PlacesEachPresenceUnderItsShownSimulatorOrElsewhere) {
    const auto local = aPresence(aLocalAccess(1), "whatever-browser");
    const auto ana = aPresence(anAccess(2, "Ana"), "a");
    const auto bea = aPresence(anAccess(3, "Bea"), "b");
    const auto cid = aPresence(anAccess(4, "Cid"), "c");
    const auto dan = aPresence(anAccess(5, "Dan"), "d");
    choices_.shown[holderFor(local.access, local.lease)] = pad_;
    choices_.shown[{ana.access.id, "a"}] = phone_;
    choices_.shown[{bea.access.id, "b"}] = offPhone_;  // not among the given simulators
    // Cid's page shows no simulator; Dan shows the phone as well.
    choices_.shown[{dan.access.id, "d"}] = phone_;

    // The iPad is given first, but "P" is expected before "T", so the order of the result comes
    // from sorting and not from the input.
    const auto lineup = StageLineup::make({pad_, phone_}, {local, ana, bea, cid, dan}, choices_);

    EXPECT_EQ(identifiers(lineup.simulators), (std::vector<std::string>{"P", "T"}));
    ASSERT_EQ(lineup.families.size(), 2u);
    EXPECT_EQ(lineup.families[0].family, SimulatorFamily::iPhone);
    EXPECT_EQ(names(lineup.families[0].entries.at(0).presences), (std::vector<std::string>{"Ana", "Dan"}));
    EXPECT_EQ(names(lineup.families[1].entries.at(0).presences), (std::vector<std::string>{"This Mac"}));
    // Two different reasons lead here: Bea's choice names a simulator that was not given to
    // make(), and Cid has no choice recorded. They keep their input order.
    EXPECT_EQ(names(lineup.elsewhere), (std::vector<std::string>{"Bea", "Cid"}));

    EXPECT_EQ(names(lineup.presences("P")), (std::vector<std::string>{"Ana", "Dan"}));
    // An unset ID and an ID outside the lineup both give an empty list, so callers need no check
    // of their own. "X" stays empty although Bea's page names it.
    EXPECT_TRUE(lineup.presences(std::nullopt).empty());
    EXPECT_TRUE(lineup.presences("X").empty());
    EXPECT_EQ(lineup.simulatorID(local.id()), "T");
    EXPECT_EQ(lineup.simulatorID(bea.id()), std::nullopt);
    // Someone placed elsewhere and an access that is not in the lineup get the same answer, so an
    // unset result does not tell whether the access is connected.
    EXPECT_EQ(lineup.simulatorID(uuidNumber(99)), std::nullopt);
}

TEST_F(StageLineupTest, WithoutSimulatorsOrFeedsEveryoneIsElsewhere) {
    const auto ana = aPresence(anAccess(2, "Ana"), "a");
    choices_.shown[{ana.access.id, "a"}] = phone_;
    // Two ways to lose the match: no simulators to place anyone under, or no choices to read. A
    // null choices argument is accepted and treated as if no page showed anything.
    for (const auto& lineup :
         {StageLineup::make({}, {ana}, choices_), StageLineup::make({phone_}, {ana}, nullptr)}) {
        EXPECT_EQ(names(lineup.elsewhere), std::vector<std::string>{"Ana"});
        EXPECT_TRUE(lineup.presences("P").empty());
    }
    EXPECT_TRUE(StageLineup::empty().families.empty());
    EXPECT_TRUE(StageLineup::empty().simulators.empty());
    EXPECT_TRUE(StageLineup::empty().elsewhere.empty());
}

TEST_F(StageLineupTest, SortsByFamilyNameAndNewestSystemFirst) {
    const auto watch = aSimulator("W", "Apple Watch Ultra", SimulatorFamily::appleWatch, "watchOS 11.0");
    const auto new18 = aSimulator("A", "iPhone 16", SimulatorFamily::iPhone, "iOS 18.2");
    const auto old17 = aSimulator("B", "iPhone 16", SimulatorFamily::iPhone, "iOS 17.5");
    const auto ten = aSimulator("C", "iPhone 8", SimulatorFamily::iPhone, "iOS 10.0");
    const auto nine = aSimulator("D", "iPhone 8", SimulatorFamily::iPhone, "iOS 9.3");
    const auto lineup = StageLineup::make({watch, nine, old17, pad_, ten, new18}, {}, choices_);

    // Family comes first, then name, then the newest system. "iPhone 16" stands before "iPhone 8"
    // because names compare as text, where "1" sorts before "8". Versions compare as numbers: iOS
    // 10.0 counts as newer than 9.3, while a text comparison would turn "C" and "D" around.
    EXPECT_EQ(identifiers(lineup.simulators), (std::vector<std::string>{"A", "B", "C", "D", "T", "W"}));
    ASSERT_EQ(lineup.families.size(), 3u);
    EXPECT_EQ(lineup.families[0].entries.size(), 4u);
    const auto sections = lineup.sections();
    EXPECT_EQ(sections[0].family, SimulatorFamily::iPhone);
    EXPECT_EQ(sections[1].entries.at(0).simulator, pad_);
    EXPECT_EQ(sections[2].entries.at(0).simulator, watch);
}

TEST_F(StageLineupTest, SectionsAreAlwaysThree) {
    // families holds only the families that have simulators, whereas sections() fills the gaps
    // with empty entries. The position of a family is therefore fixed, and an iPad is at index 1
    // even when there are no iPhones.
    const auto sections = StageLineup::empty().sections();
    const SimulatorFamily order[] = {SimulatorFamily::iPhone, SimulatorFamily::iPad,
                                     SimulatorFamily::appleWatch};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].family, order[i]);
        EXPECT_TRUE(sections[i].entries.empty());
    }
    const auto padOnly = StageLineup::make({pad_}, {}, choices_).sections();
    EXPECT_TRUE(padOnly[0].entries.empty());
    EXPECT_EQ(padOnly[1].entries.size(), 1u);
}

TEST_F(StageLineupTest, RebuiltASecondLaterFromTheSamePeopleItIsEqual) {
    auto ana = aPresence(anAccess(2, "Ana"), "a");
    choices_.shown[{ana.access.id, "a"}] = phone_;
    const auto before = StageLineup::make({phone_}, {ana}, choices_);
    // A new lastSeen leaves the rebuilt lineup equal, while the new lastTouch below makes it
    // differ. This follows from how presences are compared.
    ana.lease.lastSeen += std::chrono::seconds(1);
    EXPECT_EQ(StageLineup::make({phone_}, {ana}, choices_), before);
    ana.lease.lastTouch = kNow;
    EXPECT_NE(StageLineup::make({phone_}, {ana}, choices_), before);
}

TEST(LinkMenuItem, TitleNamesTheAccessItsSimulatorAndType) {
    InEnglish english;
    auto fixed = anAccess(1, "Ana");
    fixed.simulatorID = "X";
    fixed.accessType = access::AccessType::control;
    // The only entry is switched off, yet the title still names it: menu items search the whole
    // listing, not just the booted simulators.
    const std::vector<Simulator> listing{
        aSimulator("X", "iPhone SE", SimulatorFamily::iPhone, "iOS 18.2", false)};
    struct Case {
        const char* name;
        access::Access access;
        std::optional<std::vector<Simulator>> listing;
        std::string title;
    };
    // A fixed simulator that cannot be found reads "Simulator deleted", and a listing that is
    // still unset gives the same text as an empty one. An access that is not fixed does not depend
    // on the listing.
    const Case cases[] = {
        {"followsTheStage", anAccess(2, "Bea"), listing, "Bea · Simulator on stage · View only"},
        {"fixedToAListedSimulatorThatIsOff", fixed, listing, "Ana · iPhone SE · Control"},
        {"fixedToAMissingSimulator", fixed, std::vector<Simulator>{}, "Ana · Simulator deleted · Control"},
        {"beforeAnyListing", fixed, std::nullopt, "Ana · Simulator deleted · Control"},
        {"guest", aGuestAccess(3), listing, "Guest · Simulator on stage · View only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = LinkMenuItem::make(c.access, c.listing);
        EXPECT_EQ(item.id, c.access.id);
        EXPECT_EQ(item.title, c.title);
    }
}

TEST(SharingStatusLine, CountsOnlyWhileSharing) {
    InEnglish english;
    EXPECT_EQ(sharingStatusLine(true, 2), "Sharing · in use: 2");
    EXPECT_EQ(sharingStatusLine(false, 0), "Not sharing");
    // The count is dropped when sharing is off, even if it is not zero.
    EXPECT_EQ(sharingStatusLine(false, 5), "Not sharing");
}

TEST(AccessTypeName, ComesFromTheLanguageTables) {
    struct Case {
        core::Language language;
        access::AccessType type;
        const char* label;
    };
    // "Control" is the same word in both languages, so only the view-only rows can tell whether
    // the right table was used.
    const Case cases[] = {
        {core::Language::english, access::AccessType::control, "Control"},
        {core::Language::english, access::AccessType::viewOnly, "View only"},
        {core::Language::spanish, access::AccessType::control, "Control"},
        {core::Language::spanish, access::AccessType::viewOnly, "Solo ver"},
    };
    for (const auto& c : cases) {
        core::setLanguageOverride(c.language);
        EXPECT_EQ(localizedName(c.type), c.label);
    }
    // The override outlives the test, so it has to be cleared or later tests would run in Spanish.
    // A failed EXPECT_EQ does not leave the function, so this line is still reached.
    core::setLanguageOverride(std::nullopt);
}

}  // namespace
}  // namespace lumvane::shell
