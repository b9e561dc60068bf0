/*
 * Drives the registry through sign-in and admission: a token is checked, a sign-in is granted as a
 * cookie, and a request with that cookie takes or refreshes a lease. A test calls start() with its
 * accesses and stored sign-ins before it signs in or leases, since both act on that registry. The
 * clock is moved by hand, and the fixture records store writes, activity and notices, so tests
 * check the side effects as well as the answer. The last tests take the same paths from many
 * threads and search the log for secrets.
 */
#include <gtest/gtest.h>

#include <thread>

#include "access/AccessRegistry.h"
#include "access/RegistryFakes.h"
#include "access/Secrets.h"
#include "access/SessionSweep.h"
#include "access/SimulatorFeedsService.h"

namespace lumvane::access::testing {
namespace {

using Admission = RegistryTest;

// The check is reached through Locked, which withLock hands out, so this wrapper takes the lock
// for one check at a time. The browser label is fixed because the tests vary only the token, the
// address and the time.
core::Result<Access, GateRefusal> checkToken(AccessRegistry& registry, std::string_view token,
                                             const std::string& address, core::WallTime now) {
    return registry.withLock([&](AccessRegistry::Locked& locked) {
        return locked.checkToken(token, "Firefox (Linux)", address, now);
    });
}

// One row per way a signed-in request can end; each sets up its own registry.
TEST_F(Admission, OutcomesOfTheLeaseGate) {
    struct Case {
        const char* name;
        // The rows capture nothing, so the fixture is passed in as an argument.
        std::function<GateResult(Admission&)> run;
        std::string expected;
    };
    const Case cases[] = {
        {"allowed",
         [](Admission& t) {
             const Access a = access("a");
             t.start({true, {a}, {}});
             return t.lease(t.signIn(a));
         },
         "allowed"},
        {"expired",
         [](Admission& t) {
             const Access a = access("a", [&](Access& x) { x.expiresAt = t.now() + 10s; });
             t.start({true, {a}, {}});
             const std::string cookie = t.signIn(a);
             // The clock now stands exactly at expiresAt, and that instant already counts as
             // expired.
             t.clock.advance(10s);
             return t.lease(cookie);
         },
         "expired"},
        {"inUse",
         [](Admission& t) {
             const Access a = access("a");
             t.start({true, {a}, {}});
             // The first browser takes the lease and keeps it, so the second one is refused
             // although its own cookie is good.
             EXPECT_TRUE(t.lease(t.signIn(a)).ok());
             return t.lease(t.signIn(a, "192.168.1.30"), "192.168.1.30");
         },
         "inUse"},
        {"sharingOff",
         [](Admission& t) {
             const Access a = access("a", [](Access& x) { x.isPaused = true; });  // judged after sharing
             t.start({false, {a}, {}});
             return t.lease(t.signIn(a));
         },
         "sharingOff"},
        {"paused",
         [](Admission& t) {
             const Access a = access("a");
             t.start({true, {a}, {}});
             // The sign-in comes before the pause, to show that pausing also stops browsers that
             // are already signed in.
             const std::string cookie = t.signIn(a);
             t.registry->setPaused(a.id, true);
             return t.lease(cookie);
         },
         "paused"},
        {"invalid: unknown cookie",
         [](Admission& t) {
             t.start({true, {access("a")}, {}});
             // A freshly made secret has the form of a cookie but matches no stored sign-in.
             return t.lease(*makeSecret());
         },
         "invalid"},
        {"invalid: empty cookie",
         [](Admission& t) {
             t.start({true, {access("a")}, {}});
             return t.registry->takeLease(std::nullopt, kBrowser, kAddress, true);
         },
         "invalid"},
        {"localOnly",
         [](Admission& t) {
             const Access own = access("own", [](Access& x) { x.isLocal = true; });
             t.start({true, {own}, {}});
             // The sign-in happens on the Mac and the request comes from elsewhere: the address is
             // judged again at the request, not only at sign-in.
             return t.lease(t.signIn(own, "127.0.0.1"), "192.168.1.5");
         },
         "localOnly"},
        {"the Mac's own access with sharing off, from ::1",
         [](Admission& t) {
             const Access own = access("own", [](Access& x) { x.isLocal = true; });
             // Sharing is off, as in the sharingOff row, yet the Mac's own access is let in from a
             // loopback address.
             t.start({false, {own}, {}});
             return t.lease(t.signIn(own, "::1"), "::1");
         },
         "allowed"},
        {"disconnected",
         [](Admission& t) {
             const Access a = access("a");
             t.start({true, {a}, {}});
             const std::string cookie = t.signIn(a);
             EXPECT_TRUE(t.lease(cookie).ok());
             t.clock.advance(10min);
             // Ten minutes without activity end the session. The cookie stays known afterwards,
             // which is why the answer is disconnected and not invalid.
             EXPECT_EQ(t.registry->endIdleSessions({}).size(), 1u);
             return t.lease(cookie);
         },
         "disconnected"},
    };
    // The rows run one after another on the same fixture, so a row has to call start() itself and
    // reckon its times from t.now(), never from a fixed moment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.run(*this)), c.expected);
    }
}

// viewOnly and notLocal are the request gate's own judgements after admission: the registry
// admits and hands on what the gate needs for them.
TEST_F(Admission, AdmissionCarriesTheAccessTypeAndAgentFlagForTheGate) {
    const Access view = access("view");
    const Access own = access("own", [](Access& x) { x.isLocal = true, x.accessType = AccessType::control; });
    start({true, {view, own}, {}});
    const GateResult viewer = lease(signIn(view));
    ASSERT_TRUE(viewer.ok());
    // No type was set on this access, so viewOnly is the default that access() gives.
    EXPECT_EQ(viewer->access.accessType, AccessType::viewOnly);
    EXPECT_FALSE(viewer->isAgent);
    // The third argument of signIn marks the sign-in as an agent's, and the admission hands the
    // mark back as isAgent.
    const GateResult agent = lease(signIn(own, "::1", true), "::1");
    ASSERT_TRUE(agent.ok());
    EXPECT_TRUE(agent->isAgent);
    EXPECT_EQ(agent->access.accessType, AccessType::control);
}

TEST_F(Admission, TenUnknownTokensInAMinuteLockTheAddressOut) {
    const Access a = access("a");
    start({true, {a}, {}});
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(checkToken(*registry, *makeSecret(), kAddress, now()).error().kind,
                  GateRefusal::Kind::invalid);
        // The tenth failure itself sends the notice, while its own answer is still invalid. The
        // lockout shows only from the next attempt on.
        EXPECT_EQ(notices.lockedOut.size(), i == 10 ? 1u : 0u) << "attempt " << i;
        // One second per attempt makes the first failure 10 s old after the loop. The 50 s added
        // further down bring it to 60 s, where the window ends.
        clock.advance(1s);
    }
    EXPECT_EQ(activity.rejections.size(), 10u);
    EXPECT_EQ(registry->view().invalidAttempts.at(kAddress).count, 10);
    // The 11th, even with a valid token or an empty one, is refused and neither counted nor recorded.
    EXPECT_EQ(checkToken(*registry, a.token, kAddress, now()).error().kind, GateRefusal::Kind::lockedOut);
    EXPECT_EQ(checkToken(*registry, "", kAddress, now()).error().kind, GateRefusal::Kind::lockedOut);
    EXPECT_EQ(activity.rejections.size(), 10u);
    EXPECT_EQ(registry->view().invalidAttempts.at(kAddress).count, 10);
    EXPECT_EQ(notices.lockedOut.size(), 1u);
    // Another address is not locked out.
    EXPECT_TRUE(checkToken(*registry, a.token, "192.168.1.21", now()).ok());
    // Once the first failure is 60 s old, a valid token passes.
    clock.advance(50s);
    EXPECT_TRUE(checkToken(*registry, a.token, kAddress, now()).ok());
}

TEST_F(Admission, IPv6AddressesOfOneNetworkShareALockout) {
    const Access a = access("a");
    start({true, {a}, {}});
    for (int i = 0; i < 10; ++i) {
        (void)checkToken(*registry, *makeSecret(), "2001:db8:1:2::" + std::to_string(i + 1), now());
    }
    // The ten failing addresses share their first 64 bits, so the failures add up under one key,
    // and an address that never failed is locked out with them. The address in the next check
    // differs within those 64 bits and passes.
    EXPECT_EQ(checkToken(*registry, a.token, "2001:db8:1:2::ff", now()).error().kind,
              GateRefusal::Kind::lockedOut);
    EXPECT_TRUE(checkToken(*registry, a.token, "2001:db8:1:3::1", now()).ok());
    EXPECT_EQ(registry->view().invalidAttempts.at("2001:db8:1:2::/64").count, 10);
}

TEST_F(Admission, EmptyTokenIsInvalidAndNotCounted) {
    start({true, {access("a")}, {}});
    // The answer is the same as for a wrong token, but nothing is counted, so empty tokens alone
    // cannot lead to a lockout.
    EXPECT_EQ(checkToken(*registry, "", kAddress, now()).error().kind, GateRefusal::Kind::invalid);
    EXPECT_TRUE(registry->view().invalidAttempts.empty());
    EXPECT_TRUE(activity.rejections.empty());
}

TEST_F(Admission, TokenRefusalsAndWhatIsRecorded) {
    const Access own = access("own", [](Access& x) { x.isLocal = true; });
    const Access old = access("old", [&](Access& x) { x.expiresAt = now() - 1s; });
    start({true, {own, old}, {}});
    EXPECT_TRUE(checkToken(*registry, own.token, "127.0.0.1", now()).ok());
    EXPECT_TRUE(checkToken(*registry, own.token, "::1", now()).ok());
    // The token is right and only the address is wrong. This refusal leaves no entry in the
    // activity, unlike the expired one below.
    EXPECT_EQ(checkToken(*registry, own.token, "192.168.1.5", now()).error().kind,
              GateRefusal::Kind::localOnly);
    EXPECT_TRUE(activity.rejections.empty());
    EXPECT_EQ(checkToken(*registry, old.token, "192.168.1.5", now()).error(),
              GateRefusal::expired(*old.expiresAt));
    ASSERT_EQ(activity.rejections.size(), 1u);
    EXPECT_EQ(activity.rejections[0].rejection.reason, RejectionReason::expired());
    EXPECT_EQ(activity.rejections[0].rejection.accessName, "old");
    EXPECT_EQ(activity.rejections[0].accessID, old.id);
    // Both refused tokens belong to existing accesses, so neither counts as a guess towards a
    // lockout.
    EXPECT_TRUE(registry->view().invalidAttempts.empty());
}

TEST_F(Admission, SigningInAgainKeepsTheCookieOrTheBrowserIdentity) {
    const Access a = access("a"), b = access("b");
    start({true, {a, b}, {}});
    const std::string cookie = signIn(a);
    const auto writes = store.writes();
    // The cookie already stands for this access, so it is handed back unchanged. The equal write
    // count shows that nothing was stored anew.
    EXPECT_EQ(signIn(a, kAddress, false, cookie), cookie);
    EXPECT_EQ(store.writes(), writes);

    // Going over to another access with the old cookie replaces its sign-in and does not add a
    // second one: a single entry remains, for b, under the hash of the new cookie. The old cookie
    // then matches nothing.
    const std::string moved = signIn(b, kAddress, false, cookie);
    EXPECT_NE(moved, cookie);
    const AccessFile file = store.last();
    ASSERT_EQ(file.signIns.size(), 1u);
    EXPECT_EQ(file.signIns[0].accessID, b.id);
    EXPECT_EQ(file.signIns[0].hash, signInHash(moved));
    EXPECT_EQ(lease(moved)->browserID, registry->withLock([&](AccessRegistry::Locked& locked) {
        return locked.state().file.signIns[0].browserID;
    }));
    EXPECT_EQ(outcome(lease(cookie)), "invalid");
}

TEST_F(Admission, AgentsOfOneAccessShareAnIdentityAndKeepSixteenSignIns) {
    const Access own = access("own", [](Access& x) { x.isLocal = true; });
    const Access other = access("other", [](Access& x) { x.isLocal = true; });
    start({true, {own, other}, {}});
    // Signed in first, so this is the oldest entry of all. A limit counted over all accesses
    // together would drop it, which the check on signIns[0] rules out.
    signIn(other, "::1", true);
    std::vector<std::string> cookies;
    // Seventeen sign-ins against a limit of sixteen push out the oldest one of this access, so
    // cookies[0] stops working while cookies[1] to cookies[16] remain.
    for (int i = 0; i < 17; ++i)
        cookies.push_back(signIn(own, "::1", true));
    const AccessFile file = store.last();
    EXPECT_EQ(std::count_if(file.signIns.begin(), file.signIns.end(),
                            [&](const SignIn& s) { return s.accessID == own.id; }),
              16);
    EXPECT_EQ(file.signIns[0].accessID, other.id);  // other accesses are not touched
    EXPECT_EQ(outcome(lease(cookies[0], "::1")), "invalid");
    // With one browser id for both agents, the second request meets its own lease and is not
    // refused as inUse.
    EXPECT_EQ(lease(cookies[16], "::1")->browserID, lease(cookies[1], "::1")->browserID);
}

TEST_F(Admission, AnAgentSignInForgetsTheDisconnection) {
    const Access own = access("own", [](Access& x) { x.isLocal = true; });
    start({true, {own}, {}});
    const std::string cookie = signIn(own, "::1", true);
    ASSERT_TRUE(lease(cookie, "::1").ok());
    clock.advance(10min);
    registry->endIdleSessions({});
    EXPECT_EQ(outcome(lease(cookie, "::1")), "disconnected");
    // The new cookie is not even used. Agents of one access share a browser id, so signing in anew
    // clears the disconnection for the older cookie too.
    signIn(own, "::1", true);
    EXPECT_TRUE(lease(cookie, "::1").ok());
}

TEST_F(Admission, GrantWithoutRandomBytesChangesNothing) {
    const Access a = access("a");
    start({true, {a}, {}});
    // Set after start(), so that the grant is what meets the failure.
    secretsFail = true;
    const auto grant = registry->withLock(
        [&](AccessRegistry::Locked& locked) { return locked.grantSignIn(a, std::nullopt, false, now()); });
    EXPECT_EQ(grant.error().kind, GateRefusal::Kind::noSecret);
    // A failed grant must not leave a sign-in behind, since no browser would hold the cookie for
    // it.
    EXPECT_EQ(store.writes(), 0u);
}

TEST_F(Admission, CookieLifetime) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> left;
        std::int64_t maxAge;
    };
    // The result is in whole seconds and stays between 1 and 31,536,000, which is 365 days of
    // 86,400 s. Two years are cut down to that limit, while half a second and a time already past
    // are both raised to 1. Values in between pass through, as one hour gives 3600.
    const Case cases[] = {{"no expiry", std::nullopt, 31'536'000},
                          {"two years", std::chrono::hours(2 * 365 * 24), 31'536'000},
                          {"half a second", 500ms, 1},
                          {"already expired", -5000ms, 1},
                          {"an hour", 1h, 3600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access a = access("a");
        if (c.left)
            a.expiresAt = now() + *c.left;
        EXPECT_EQ(signInMaxAge(a, now()), c.maxAge);
    }
}

TEST_F(Admission, CookieOfARemovedAccessIsNewsOnlyAfterThirtySeconds) {
    const Access a = access("Ana");
    start({true, {a}, {}});
    const std::string cookie = signIn(a);
    registry->removeAccess(a.id);
    clock.advance(10s);
    EXPECT_EQ(outcome(lease(cookie)), "invalid");
    EXPECT_TRUE(notices.removed.empty());
    // This makes 40 s since the removal, past the 30 s of silence. The browser gets the same
    // answer as before; only the notice is new, and it can still name the removed access.
    clock.advance(30s);
    EXPECT_EQ(outcome(lease(cookie)), "invalid");
    EXPECT_EQ(notices.removed, std::vector<std::string>{"Ana 192.168.1.20"});
}

TEST_F(Admission, ASecondBrowserIsRefusedWhileTheHolderKeepsItsLease) {
    const Access a = access("a");
    const Access own = access("own", [](Access& x) { x.isLocal = true; });
    start({true, {a, own}, {}});
    const GateResult first = lease(signIn(a));
    ASSERT_TRUE(first.ok());
    // A copy taken before the second request. The refusal has to carry exactly this lease, and the
    // refused request must leave it unchanged.
    const Lease held = registry->view().leases.at(a.id);
    const GateResult second = lease(signIn(a, "192.168.1.30"), "192.168.1.30");
    EXPECT_EQ(second.error(), GateRefusal::inUse(held));
    ASSERT_EQ(activity.rejections.size(), 1u);
    // The reason names the device that holds the lease, while the address of the record is that of
    // the browser that was turned away.
    EXPECT_EQ(activity.rejections[0].rejection.reason, RejectionReason::inUse(Device{kBrowser, kAddress}));
    EXPECT_EQ(activity.rejections[0].rejection.address, "192.168.1.30");
    EXPECT_EQ(registry->view().leases.at(a.id), held);

    // Two browsers on the Mac's own access are one holder with one lease.
    ASSERT_TRUE(lease(signIn(own, "::1"), "::1").ok());
    ASSERT_TRUE(lease(signIn(own, "127.0.0.1"), "127.0.0.1").ok());
    // The holder's id is derived from the access and not from the single sign-in, so the second
    // browser finds a lease that is already its own.
    EXPECT_EQ(registry->view().leases.at(own.id).browserID, thisMacBrowserID(own.id));
    // One start for a and one for own: the second browser on own joined the running session.
    EXPECT_EQ(activity.started.size(), 2u);
}

TEST_F(Admission, LeaseWithoutASessionAndRefreshOfAnExistingOne) {
    const Access a = access("a");
    start({true, {a}, {}});
    const std::string cookie = signIn(a);
    // With false as the last argument the cookie is admitted but no lease is opened.
    ASSERT_TRUE(lease(cookie, kAddress, false).ok());
    EXPECT_TRUE(registry->view().leases.empty());
    ASSERT_TRUE(lease(cookie).ok());
    registry->noteLeft(VideoHolder{a.id, registry->view().leases.at(a.id).browserID});
    clock.advance(4s);
    // On an existing lease, false refreshes lastSeen alone among the fields checked here. The time
    // of last activity stays 4 s back, leftAt stays set, and the new address is not taken over.
    ASSERT_TRUE(registry->takeLease(cookie, "other label", "192.168.1.99", false).ok());
    const Lease lease = registry->view().leases.at(a.id);
    EXPECT_EQ(lease.lastSeen, now());
    EXPECT_EQ(lease.lastActive, now() - 4s);
    EXPECT_EQ(lease.address, kAddress);
    EXPECT_TRUE(lease.leftAt);
}

TEST_F(Admission, SessionsAreNumberedAndAReturnWithinThirtySecondsIsQuiet) {
    const Access a = access("a"), b = access("b");
    start({true, {a, b}, {}});
    const std::string cookieA = signIn(a), cookieB = signIn(b, "192.168.1.30");
    ASSERT_TRUE(lease(cookieA).ok());
    ASSERT_TRUE(lease(cookieB, "192.168.1.30").ok());
    const VideoHolder holder{a.id, registry->view().leases.at(a.id).browserID};
    EXPECT_EQ(registry->currentSession(holder), 1);

    registry->setAccessType(a.id, AccessType::control);  // ends with a return mark now
    EXPECT_EQ(registry->currentSession(holder), std::nullopt);
    clock.advance(10s);
    ASSERT_TRUE(lease(cookieA).ok());
    // The numbers come from one counter for all accesses: a had 1 and b took 2, so the return of a
    // gets 3. It comes 10 s after the end and is therefore quiet.
    EXPECT_EQ(registry->currentSession(holder), 3);
    EXPECT_TRUE(activity.started.back().quiet);

    registry->setAccessType(a.id, AccessType::viewOnly);
    // Longer than the thirty seconds, so session 4 is announced like a new one.
    clock.advance(40s);
    ASSERT_TRUE(lease(cookieA).ok());
    EXPECT_EQ(activity.started.back().session, 4);
    EXPECT_FALSE(activity.started.back().quiet);
}

TEST_F(Admission, ReconnectForgetsTheDisconnection) {
    const Access a = access("a");
    start({true, {a}, {}});
    const std::string cookie = signIn(a);
    ASSERT_TRUE(lease(cookie).ok());
    clock.advance(10min);
    registry->endIdleSessions({});
    EXPECT_EQ(outcome(lease(cookie)), "disconnected");
    // Calling admit() is what lifts the disconnection. A request for a lease alone keeps being
    // refused, as the line above shows.
    EXPECT_TRUE(registry->admit(cookie, kBrowser, kAddress).ok());
    EXPECT_TRUE(lease(cookie).ok());
    EXPECT_EQ(registry->accessForSignIn(cookie)->id, a.id);
    // A missing cookie gives no access and is not an error.
    EXPECT_EQ(registry->accessForSignIn(std::nullopt), std::nullopt);
}

TEST_F(Admission, CookieOfAGoneAccessIsInvalidAndItsSignInDropped) {
    const Access a = access("a");
    // The random access id belongs to no access in the file. The sign-in holds the hash, while the
    // request below sends the cookie itself.
    const SignIn orphan{signInHash("secret"), Uuid::random(), "browser", false};
    start({true, {a}, {orphan}});
    EXPECT_EQ(outcome(lease("secret")), "invalid");
    EXPECT_TRUE(registry->withLock(
        [](AccessRegistry::Locked& locked) { return locked.state().file.signIns.empty(); }));
}

TEST_F(Admission, ManyThreadsAdmitAtOnce) {
    constexpr int kAccesses = 16;
    constexpr int kRounds = 200;
    std::vector<Access> accesses;
    for (int i = 0; i < kAccesses; ++i)
        accesses.push_back(access("a" + std::to_string(i)));
    start({true, accesses, {}});
    std::vector<std::string> cookies;
    // The sign-ins are finished before the first thread starts, so the threads only read the list
    // of cookies.
    for (const Access& a : accesses)
        cookies.push_back(signIn(a));
    // Two threads per access with the same cookie, so both are admitted; a guesser counting
    // unknown tokens and a sweeper run beside them.
    std::vector<std::thread> threads;
    std::atomic<int> allowed{0}, refused{0};
    for (int t = 0; t < kAccesses * 2; ++t) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. What is captured by reference lives until after the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                (lease(cookies[static_cast<std::size_t>(t % kAccesses)]).ok() ? allowed : refused)++;
            }
        });
    }
    threads.emplace_back([&] {
        // The 200 rounds go round 50 addresses, which makes four unknown tokens for each. That
        // stays below the ten of a lockout.
        for (int round = 0; round < kRounds; ++round) {
            (void)checkToken(*registry, *makeSecret(), "10.9.8." + std::to_string(round % 50), now());
            // The test does not advance the clock, so no lease grows old and the sweep must not
            // take one away. If it did, an access would begin a second session.
            registry->endStaleLeases({});
        }
    });
    for (auto& thread : threads)
        thread.join();
    // 32 threads of 200 rounds make 6400 admissions, and not one may be refused.
    EXPECT_EQ(allowed.load(), kAccesses * 2 * kRounds);
    EXPECT_EQ(refused.load(), 0);
    // Every access began exactly one session, each with its own number.
    std::set<std::int64_t> numbers;
    // Read without the lock, which is sound only because the joins above have ended every thread
    // that writes here.
    for (const auto& started : activity.started)
        numbers.insert(started.session);
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kAccesses));
    EXPECT_EQ(activity.started.size(), static_cast<std::size_t>(kAccesses));
}

}  // namespace
}  // namespace lumvane::access::testing

namespace lumvane::access::testing {
namespace {

// Tokens, cookie secrets and sign-in hashes are never written to the log, on any road through
// sign-in, admission, the owner's changes, the agents' accesses and the sweep.
TEST_F(Admission, NoSecretReachesTheLog) {
    ::testing::internal::CaptureStdout();
    // The capture is already running, so whatever the start logs is searched as well.
    start({}, true);
    const auto made = registry->createAccess("Ana", AccessType::control, std::nullopt, 1);
    ASSERT_TRUE(made.ok());
    registry->setSharing(true);
    const std::string cookie = signIn(*made);
    ASSERT_TRUE(lease(cookie).ok());
    (void)checkToken(*registry, "guessed-token", kAddress, now());
    const auto guest = registry->guestAccessForAgent(std::nullopt);
    const auto local = registry->localAccessForAgent("bot");
    // SIM is missing from the set passed to the next call, so that call removes the access and
    // logs the reason.
    registry->fixSimulator(made->id, "SIM");
    registry->removeAccessesOfDeletedSimulators(std::set<std::string>{"OTHER"});
    // 40 s after the removal, the last request with the dead cookie is past the thirty seconds of
    // silence and takes the road that gives notice.
    clock.advance(40s);
    sweepSessions(*registry);
    (void)lease(cookie);
    const std::string logged = ::testing::internal::GetCapturedStdout();

    // These two finds prove that the log was really captured. Without them an empty log would pass
    // the search for secrets.
    EXPECT_NE(logged.find("access created for Ana"), std::string::npos);
    EXPECT_NE(logged.find("removed the access Ana: its simulator SIM was deleted"), std::string::npos);
    for (const std::string& secret : {made->token, cookie, signInHash(cookie), guest->first.token,
                                      local->token, std::string("guessed-token")}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << "a secret was logged";
    }
}

}  // namespace
}  // namespace lumvane::access::testing
