/*
 * Exercises the changes an access registry can make and what they leave behind. A test starts a
 * registry from an access file, may sign a browser in to get a cookie and take a lease with it,
 * then makes a change. It checks the result against the file last written to the store, the
 * recorded activity and notices, and a new attempt to lease. Time comes from a clock the tests
 * move by hand, and secretsFail makes the creation of tokens fail. The store outlives a restart
 * within a test, so its write count runs on.
 */
#include <gtest/gtest.h>

#include "access/AccessFile.h"
#include "access/AccessRegistry.h"
#include "access/RegistryFakes.h"
#include "core/IsoDate.h"
#include "texts/AccessTexts.h"

namespace lumvane::access::testing {
namespace {

using AccessRegistryChanges = RegistryTest;

TEST_F(AccessRegistryChanges, FirstLaunchSavesAtOnceALaterLaunchWaitsForAChange) {
    start({}, true);
    EXPECT_EQ(store.writes(), 1u);
    start({});
    // Still the one write of the first launch: the second start added none.
    EXPECT_EQ(store.writes(), 1u);
}

TEST_F(AccessRegistryChanges, CreateTrimsAndRefusesEmptyTakenFullAndSecretless) {
    start({});
    auto made = registry->createAccess("  Ana \n", AccessType::control, std::nullopt, 7);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->name, "Ana");
    EXPECT_EQ(made->token.size(), 43u);
    // The lifetime is given in days: 7 days are 7 × 86,400 = 604,800 seconds from now.
    EXPECT_EQ(made->expiresAt, now() + std::chrono::seconds(7 * 86'400));
    EXPECT_EQ(store.last().accesses, std::vector<Access>{*made});

    EXPECT_EQ(registry->createAccess(" \n", AccessType::viewOnly, std::nullopt, 0).error(),
              AccessCreationError::emptyName);
    // Names are compared without regard to case, so "ANA" clashes with the "Ana" made above.
    EXPECT_EQ(registry->createAccess("ANA", AccessType::viewOnly, std::nullopt, 0).error(),
              AccessCreationError::nameTaken);
    // Five accesses, sim0 to sim4, fill the simulator. The sixth is refused, while "loose" below
    // is accepted because it is tied to no simulator and does not count towards the limit.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(registry->createAccess("sim" + std::to_string(i), AccessType::viewOnly, "SIM", 0).ok());
    }
    EXPECT_EQ(registry->createAccess("sixth", AccessType::viewOnly, "SIM", 0).error(),
              AccessCreationError::simulatorFull);
    EXPECT_EQ(message(AccessCreationError::simulatorFull), texts::share_msg_simulator_has_most_links(5));
    EXPECT_TRUE(registry->createAccess("loose", AccessType::viewOnly, std::nullopt, 0).ok());
    secretsFail = true;
    EXPECT_EQ(registry->createAccess("x", AccessType::viewOnly, std::nullopt, 0).error(),
              AccessCreationError::noSecret);
    EXPECT_EQ(registry->createAccess("sixth", AccessType::viewOnly, "SIM", 0).error(),
              AccessCreationError::noSecret);  // the token is made before anything is looked at
}

TEST_F(AccessRegistryChanges, RenewingAnExpiredAccessChangesItsTokenEndsItsLeaseAndForgetsSignIns) {
    // Valid for another 60 seconds, so the sign-in and lease below succeed. Moving the clock on by
    // 24 hours then puts the access past its expiry.
    const Access ana = access("Ana", [&](Access& a) { a.expiresAt = now() + 60s; });
    start({true, {ana}, {}});
    const std::string cookie = signIn(ana);
    ASSERT_TRUE(lease(cookie).ok());
    clock.advance(24h);

    // The new expiry is counted from the moved clock. The returned list holds the one lease that
    // ended with the old token.
    const auto ended = registry->renewAccess(ana.id, now() + 24h);
    ASSERT_TRUE(ended && ended->size() == 1);
    const AccessFile saved = store.last();
    EXPECT_NE(saved.accesses[0].token, ana.token);
    EXPECT_EQ(saved.accesses[0].expiresAt, now() + 24h);
    EXPECT_TRUE(saved.signIns.empty());
    EXPECT_EQ(outcome(lease(cookie)), "invalid");

    // One that has not expired keeps its token and sign-ins.
    const std::string again = signIn(saved.accesses[0]);
    // Returns nullopt although the change is made and saved, as the cleared expiry below shows. A
    // caller must not take nullopt for a failed renewal.
    EXPECT_EQ(registry->renewAccess(ana.id, std::nullopt), std::nullopt);
    EXPECT_EQ(store.last().accesses[0].token, saved.accesses[0].token);
    EXPECT_EQ(store.last().signIns.size(), 1u);
    EXPECT_FALSE(store.last().accesses[0].expiresAt);
}

// An expired access needs a new token to be renewed. When none can be made, the change is dropped
// as a whole: nothing is written, and the access keeps its old token and expiry.
TEST_F(AccessRegistryChanges, RenewalWithoutATokenKeepsTheOldExpiry) {
    const Access ana = access("Ana", [&](Access& a) { a.expiresAt = now() - 1s; });
    start({true, {ana}, {}});
    secretsFail = true;
    EXPECT_EQ(registry->renewAccess(ana.id, now() + 24h), std::nullopt);
    EXPECT_EQ(store.writes(), 0u);
    EXPECT_EQ(registry->view().accesses[0], ana);
}

TEST_F(AccessRegistryChanges, PausingEndsTheSessionWithAReturnMarkAndResumingRefreshesIt) {
    const Access ana = access("Ana");
    start({true, {ana}, {}});
    const std::string cookie = signIn(ana);
    ASSERT_TRUE(lease(cookie).ok());
    // Taken after the sign-in and the lease, so that writes they may cause are not counted against
    // the pause.
    const auto writes = store.writes();

    const auto ended = registry->setPaused(ana.id, true);
    ASSERT_TRUE(ended && ended->size() == 1);
    EXPECT_EQ(activity.ended.back().why, SessionEnd::byOwner);
    ASSERT_EQ(activity.paused.size(), 1u);
    EXPECT_EQ(activity.paused[0].second, (Device{kBrowser, kAddress}));
    EXPECT_EQ(store.writes(), writes + 1);
    // Pausing an access that is already paused is no change: it reports nothing and does not write
    // the file.
    EXPECT_EQ(registry->setPaused(ana.id, true), std::nullopt);
    EXPECT_EQ(store.writes(), writes + 1);
    EXPECT_EQ(outcome(lease(cookie)), "paused");

    // The mark lives through the pause; after resuming, the holder comes back quietly.
    clock.advance(5min);
    // Five minutes pass and a clean-up runs while the access is still paused. Without this step
    // the test would not show that the mark outlasts both.
    registry->endStaleLeases({});
    ASSERT_TRUE(registry->setPaused(ana.id, false));
    ASSERT_TRUE(lease(cookie).ok());
    EXPECT_TRUE(activity.started.back().quiet);
}

TEST_F(AccessRegistryChanges, TheMacsOwnAccessCannotBePausedOrRetyped) {
    const Access own = access("Mac", [](Access& a) { a.isLocal = true, a.accessType = AccessType::control; });
    start({true, {own}, {}});
    EXPECT_EQ(registry->setPaused(own.id, true), std::nullopt);
    EXPECT_EQ(registry->setAccessType(own.id, AccessType::viewOnly), std::nullopt);
    // An unknown id is treated like the refused changes above: nullopt and no write.
    EXPECT_EQ(registry->setPaused(Uuid::random(), true), std::nullopt);
    EXPECT_EQ(store.writes(), 0u);
}

TEST_F(AccessRegistryChanges, ChangingTheTypeAlwaysEndsTheLease) {
    const Access ana = access("Ana");
    start({true, {ana}, {}});
    const std::string cookie = signIn(ana);
    ASSERT_TRUE(lease(cookie).ok());
    // Setting the type it already has still ends the lease, unlike pausing twice. The cookie stays
    // good, so the next lease succeeds and is recorded as a second, quiet start.
    const auto ended = registry->setAccessType(ana.id, AccessType::viewOnly);  // already so
    ASSERT_TRUE(ended && ended->size() == 1);
    ASSERT_TRUE(lease(cookie).ok());
    EXPECT_EQ(activity.started.size(), 2u);
    EXPECT_TRUE(activity.started.back().quiet);
}

TEST_F(AccessRegistryChanges, SharingOffEndsOtherSessionsKeepsTheMacsAndNoticesOnce) {
    const Access ana = access("Ana");
    const Access guest = access("Guest", [](Access& a) { a.isGuest = true; });
    const Access own = access("Mac", [](Access& a) { a.isLocal = true; });
    start({true, {ana, guest, own}, {}});
    // Three sessions are opened from separate addresses, so that the count of two below shows
    // which one was spared: the local access keeps its lease.
    ASSERT_TRUE(lease(signIn(ana)).ok());
    ASSERT_TRUE(lease(signIn(guest, "192.168.1.21")).ok());
    ASSERT_TRUE(lease(signIn(own, "::1", true), "::1").ok());

    const auto ended = registry->setSharing(false);
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_EQ(registry->view().leases.count(own.id), 1u);
    ASSERT_EQ(notices.sharingStopped.size(), 1u);
    // One notice names both ended sessions together. The guest appears under its display name
    // rather than the name stored in the access.
    EXPECT_EQ(notices.sharingStopped[0], (std::vector<std::string>{"Ana", displayName(guest)}));
    // Sharing is already off, so the second call ends nothing and sends no further notice.
    EXPECT_TRUE(registry->setSharing(false).empty());
    EXPECT_EQ(notices.sharingStopped.size(), 1u);
    EXPECT_FALSE(store.last().isSharing);
}

TEST_F(AccessRegistryChanges, RemovingKeepsTheNewest200RemovedSecrets) {
    std::vector<Access> accesses;
    for (int i = 0; i < 200; ++i)
        accesses.push_back(access("a" + std::to_string(i)));
    start({true, accesses, {}});
    // Removes a0 to a198, which leaves one remembered secret for each, its token. The last access
    // is kept back to be removed with sign-ins.
    for (int i = 0; i < 199; ++i)
        registry->removeAccess(accesses[i].id);
    const Access& last = accesses[199];
    // Three sign-ins plus the token make four secrets for this access. The first cookie is kept to
    // show below that it no longer admits its holder.
    const std::string first = signIn(last);
    signIn(last);
    signIn(last);
    registry->removeAccess(last.id);
    // 199 + 4 secrets leave 200: the oldest three tokens are gone, the last access's four stay.
    clock.advance(40s);
    // Presents a token and reads the name from the newest rejection, so it suits only tokens that
    // are refused. The address is built from the number of rejections so far and thus changes as
    // they are recorded.
    const auto removedNameOf = [&](const std::string& token) {
        registry->withLock([&](AccessRegistry::Locked& locked) {
            (void)locked.checkToken(token, kBrowser, "10.0.0." + std::to_string(activity.rejections.size()),
                                    now());
        });
        return activity.rejections.back().removedName;
    };
    EXPECT_EQ(removedNameOf(accesses[0].token), std::nullopt);
    // The boundary of the limit: 203 secrets less 200 drops a0, a1 and a2, so a3 is the oldest one
    // still known by name.
    EXPECT_EQ(removedNameOf(accesses[2].token), std::nullopt);
    EXPECT_EQ(removedNameOf(accesses[3].token), "a3");
    EXPECT_EQ(removedNameOf(last.token), "a199");
    EXPECT_EQ(outcome(lease(first)), "invalid");
    EXPECT_EQ(notices.removed.back(), "a199 192.168.1.20");
    EXPECT_TRUE(store.last().accesses.empty());
    EXPECT_TRUE(store.last().signIns.empty());
}

TEST_F(AccessRegistryChanges, RemovingTheMacsOwnAccessLeavesNoSecretsAndUnknownIdsStillSave) {
    const Access own = access("Mac", [](Access& a) { a.isLocal = true; });
    start({true, {own}, {}});
    registry->removeAccess(own.id);
    registry->withLock(
        [&](AccessRegistry::Locked& locked) { (void)locked.checkToken(own.token, kBrowser, "::1", now()); });
    // The token is refused without a name, whereas the removed tokens of ordinary accesses are
    // still recognised in the test above.
    EXPECT_EQ(activity.rejections.back().removedName, std::nullopt);
    const auto writes = store.writes();
    // Nothing matches this id, yet the file is written once more. Pausing or retyping an unknown
    // id does not write.
    registry->removeAccess(Uuid::random());
    EXPECT_EQ(store.writes(), writes + 1);
}

TEST_F(AccessRegistryChanges, FixSimulatorKeepsTheFirstAndDeletedSimulatorsRemoveTheirAccesses) {
    const Access ana = access("Ana");
    const Access fixed = access("Fixed", [](Access& a) { a.simulatorID = "GONE"; });
    const Access guest = access("Guest", [](Access& a) { a.isGuest = true, a.simulatorID = "GONE"; });
    start({true, {ana, fixed, guest}, {}});
    EXPECT_EQ(registry->fixSimulator(ana.id, "SIM-A"), "SIM-A");
    // The first simulator stays: a later request for SIM-B gets SIM-A back, so a caller must use
    // the returned value and not the one it asked for.
    EXPECT_EQ(registry->fixSimulator(ana.id, "SIM-B"), "SIM-A");
    EXPECT_EQ(registry->fixSimulator(Uuid::random(), "SIM-B"), std::nullopt);

    // Neither an unknown list nor an empty one removes anything, although the simulator "GONE" is
    // in neither.
    registry->removeAccessesOfDeletedSimulators(std::nullopt);
    registry->removeAccessesOfDeletedSimulators(std::set<std::string>{});
    EXPECT_EQ(registry->view().accesses.size(), 3u);
    // The set names the simulators that still exist. Ana is fixed to SIM-A and stays, Fixed
    // belongs to GONE and is removed, and the guest stays although it has the same missing
    // simulator.
    registry->removeAccessesOfDeletedSimulators(std::set<std::string>{"SIM-A"});
    const auto left = registry->view().accesses;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, ana.id);
    EXPECT_EQ(left[1].id, guest.id);
}

TEST_F(AccessRegistryChanges, CleanAgentName) {
    EXPECT_EQ(cleanAgentName(" \n\t"), std::nullopt);
    EXPECT_EQ(cleanAgentName("  bot  "), "bot");
    // Names are cut to 60 characters, not bytes. In the next case 59 letters and two é make 61
    // characters, and the cut leaves one whole é, which takes two bytes in UTF-8.
    EXPECT_EQ(cleanAgentName(std::string(70, 'x')), std::string(60, 'x'));
    EXPECT_EQ(cleanAgentName(std::string(59, 'x') + "éé"), std::string(59, 'x') + "é");
}

TEST_F(AccessRegistryChanges, LocalAccessOfAnAgentIsRenewedBelowSevenHours) {
    start({});
    const auto made = registry->localAccessForAgent(" bot ");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isLocal);
    EXPECT_EQ(made->accessType, AccessType::control);
    EXPECT_EQ(made->expiresAt, now() + 8h);

    clock.advance(30min);  // 7 h 30 min left: unchanged
    // Compares the whole access, so the token and expiry are unchanged too. The name was trimmed
    // when the access was made, which is why "bot" finds the one asked for as " bot ".
    EXPECT_EQ(registry->localAccessForAgent("bot"), made);
    clock.advance(40min);  // 6 h 50 min left: renewed to 8 h
    EXPECT_EQ(registry->localAccessForAgent("bot")->expiresAt, now() + 8h);
    EXPECT_EQ(registry->localAccessForAgent("Bot")->name, "Bot");  // names are exact

    clock.advance(9h);  // expired: removed, and a new one with a new token
    const auto fresh = registry->localAccessForAgent("bot");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id, made->id);
    EXPECT_NE(fresh->token, made->token);
    // Both "bot" and "Bot" were good for 8 hours when last asked for, so the 9 hours expired them
    // together. The request for "bot" removed both and added one.
    EXPECT_EQ(registry->view().accesses.size(), 1u);
}

TEST_F(AccessRegistryChanges, LocalAccessWithoutExpiryGetsEightHours) {
    // Has no expiry at all. Asking for it sets one instead of leaving the access unlimited.
    const Access own = access("bot", [](Access& a) { a.isLocal = true; });
    start({true, {own}, {}});
    EXPECT_EQ(registry->localAccessForAgent("bot")->expiresAt, now() + 8h);
    EXPECT_EQ(registry->localAccessForAgent(""), std::nullopt);
}

TEST_F(AccessRegistryChanges, OneGuestAccessForAllAgentsFollowingTheLastAsker) {
    start({});
    const Uuid first = Uuid::random(), second = Uuid::random();
    const auto made = registry->guestAccessForAgent(first);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->first.isGuest);
    EXPECT_EQ(made->first.name, "Guest");
    EXPECT_EQ(made->first.accessType, AccessType::viewOnly);
    clock.advance(1h);
    // A second agent gets the same access and token, but the access now follows that agent and its
    // 24 hours start again from this request.
    const auto again = registry->guestAccessForAgent(second);
    EXPECT_EQ(again->first.id, made->first.id);
    EXPECT_EQ(again->first.token, made->first.token);
    EXPECT_EQ(again->first.followsAccessID, second);
    EXPECT_EQ(again->first.expiresAt, now() + 24h);
    // An asker without an access of its own clears the link instead of leaving the previous one in
    // place.
    EXPECT_EQ(registry->guestAccessForAgent(std::nullopt)->first.followsAccessID, std::nullopt);

    clock.advance(25h);  // expired: new token
    EXPECT_NE(registry->guestAccessForAgent(first)->first.token, made->first.token);
    secretsFail = true;
    // Lets the guest access expire again, so that the request needs a new token, which cannot be
    // made now.
    clock.advance(25h);
    EXPECT_EQ(registry->guestAccessForAgent(first), std::nullopt);
}

TEST_F(AccessRegistryChanges, AChangeReachesTheDocumentAndTheNextRegistryReadsIt) {
    start({}, true);
    auto made = registry->createAccess("Ana", AccessType::control, "SIM", 30);
    ASSERT_TRUE(made.ok());
    registry->setSharing(true);
    const std::string cookie = signIn(*made);
    // Encodes the file last saved, not the registry's own state, so the checks below cover what
    // was really handed to the store.
    const std::string document = encodeAccessFile(store.last());
    EXPECT_NE(document.find("\"expiresAt\":\"" + core::isoDateText(*made->expiresAt) + "\""),
              std::string::npos);
    EXPECT_LT(document.find("\"accesses\""), document.find("\"isSharing\""));
    EXPECT_EQ(document.find(cookie), std::string::npos);  // only the hash is stored

    const auto read = decodeAccessFile(document);
    ASSERT_TRUE(read.ok()) << read.error();
    // Replaces the registry with one that knows just the decoded document. The cookie from before
    // is still admitted, so the stored hash is enough to recognise it after a restart.
    start(*read);
    const GateResult admitted = lease(cookie);
    ASSERT_TRUE(admitted.ok()) << outcome(admitted);
    EXPECT_EQ(admitted->access.name, "Ana");
}

}  // namespace
}  // namespace lumvane::access::testing
