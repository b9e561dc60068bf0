/*
 * Checks the model's core against fakes, with the test deciding when work runs. A fixture test
 * makes a ModelCore from services(), changes a fake or calls the model, then reads the model's
 * observable fields. Background jobs wait for executor.runBackground, posted ones for runPosted
 * and timers for advance, so the state can be read before and after each step. Test and model
 * share data_, so a later write to its view shows at the next refresh.
 */
#include <gtest/gtest.h>

#include "model/ModelFakes.h"
#include "model/StoredPreferences.h"

namespace lumvane::shell {
namespace {

using std::chrono::seconds;

// The field starts as nullopt, so the first set brings an equal value. set returns whether the
// value changed, and the count follows it: 0, 1, 1, 2.
TEST(Observed, AnEqualValueTellsNobodyADifferentOneTellsOnce) {
    Observed<std::optional<std::string>> field;
    int told = 0;
    field.observe([&] { ++told; });
    EXPECT_FALSE(field.set(std::nullopt));
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(field.set("mac.local"));
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(field.set("mac.local"));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(field.set(std::nullopt));
    EXPECT_EQ(told, 2);
}

// Presences differing only in request times are the same presences: no change to tell.
TEST(Observed, PresencesFollowTheirOwnEquality) {
    Observed<std::vector<Presence>> field{{aPresence(anAccess(1, "Ana"))}};
    int told = 0;
    field.observe([&] { ++told; });
    auto later = aPresence(anAccess(1, "Ana"));
    later.lease.lastSeen += seconds(1);
    field.set({later});
    EXPECT_EQ(told, 0);
}

// ModelWorld is a base, so its fakes exist before data_ and outlive a model held by a test body.
// The model refers to those fakes themselves, not to copies.
class ModelCoreTest : public ::testing::Test, protected ModelWorld {
  protected:
    ModelCoreTest() {
        // Filled before a test calls make, so the first refresh already finds sharing on and three
        // leases.
        data_->view.isSharing = true;
        const auto ana = anAccess(1, "Ana");
        const auto bea = anAccess(2, "Bea");
        const auto cid = anAccess(3, "Cid");
        data_->view.accesses = {ana, bea, cid};
        // Cid came first; Ana and Bea at the same moment, so registry order keeps them.
        data_->view.leases[ana.id] = aLease("a", kNow - seconds(10));
        data_->view.leases[bea.id] = aLease("b", kNow - seconds(10));
        data_->view.leases[cid.id] = aLease("c", kNow - seconds(60));
    }

    // Keeps the order given, so a comparison checks the sorting as well as who is present.
    static std::vector<std::string> names(const std::vector<Presence>& presences) {
        std::vector<std::string> result;
        for (const auto& presence : presences)
            result.push_back(presence.access.name);
        return result;
    }

    std::shared_ptr<FakeData> data_ = std::make_shared<FakeData>();
};

TEST_F(ModelCoreTest, LoadedDataIsAttachedAndRefreshedBeforeMakeReturns) {
    data_->problem = core::LocalizedText{"stage_msg_simulator_off", {}};
    const auto model = ModelCore::make(services(), data_);

    EXPECT_EQ(model->data().get(), data_);
    EXPECT_EQ(model->accessFileProblem.get(), "Simulator off");
    EXPECT_TRUE(model->isSharingOn.get());
    EXPECT_EQ(names(model->presences.get()), (std::vector<std::string>{"Cid", "Ana", "Bea"}));
    EXPECT_EQ(executor.backgroundJobs(), 1u);  // the Xcode lookup, no loading
    EXPECT_EQ(model->videoMessage.get(), "Starting…");
    // The lookup is only queued so far; the field stays empty until the background job has run.
    EXPECT_EQ(model->xcode.get(), std::nullopt);
    executor.runBackground();
    EXPECT_EQ(model->xcode.get(), (simulators::Xcode{"/Xcode", "27.2"}));
}

TEST_F(ModelCoreTest, LoaderRunsInTheBackgroundAndTheEmptyRegistryShowsMeanwhile) {
    int loads = 0;
    // Naming the Loader type picks the form of make that loads later, rather than the one given
    // finished data.
    const auto model = ModelCore::make(services(), ModelCore::Loader([&] {
                                           ++loads;
                                           return data_;
                                       }));
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(model->data().get(), nullptr);
    EXPECT_FALSE(model->isSharingOn.get());
    EXPECT_TRUE(model->presences.get().empty());
    executor.runBackground();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(model->data().get(), data_);
    EXPECT_EQ(model->presences.get().size(), 3u);
}

// The load, the Xcode lookup, a failed save and the refresh timer all end after the model went:
// nothing keeps it, nothing takes the loaded data, and nothing is left to run.
TEST_F(ModelCoreTest, ResultsArrivingAfterTheModelIsGoneAreDropped) {
    auto late = std::make_shared<FakeData>();
    int lookups = 0;
    auto world = services();
    world.findXcode = [&lookups] {
        ++lookups;
        return simulators::Xcode{"/Xcode", "27.2"};
    };
    auto model = ModelCore::make(world, ModelCore::Loader([&] { return late; }));
    // Attaching data_ while the load is still queued installs the model's save callback on it,
    // which is called below once the model has gone.
    model->attachData(data_);
    const std::weak_ptr<ModelCore> gone = model;
    model.reset();
    // The load, the lookup and the refresh timer are still pending here; one of them owning the
    // model would keep it from expiring.
    EXPECT_TRUE(gone.expired());
    executor.runBackground();  // the load and the Xcode lookup finish
    EXPECT_EQ(lookups, 1);
    // The loader captures late by reference and adds no count, so 1 means that the copy it
    // returned has been released.
    EXPECT_EQ(late.use_count(), 1);  // the loaded data was let go, not attached
    EXPECT_FALSE(late->saveFailure);
    // data_ still holds the callback of the destroyed model. Calling it must do no harm and post
    // nothing.
    data_->saveFailure(-25299);
    EXPECT_EQ(executor.postedJobs(), 0u);
    executor.runPosted();
    executor.advance(seconds(5));
    EXPECT_EQ(executor.timers(), 0u);
    EXPECT_EQ(executor.postedJobs(), 0u);
    EXPECT_EQ(executor.backgroundJobs(), 0u);
}

TEST_F(ModelCoreTest, StoredUsesLocalIPAppliesBeforeAnyTask) {
    storeUsesLocalIP(defaults, true);
    // The loader stays queued throughout, so the address comes from the stored choice and the
    // network alone.
    const auto model = ModelCore::make(services(), ModelCore::Loader([&] { return data_; }));
    EXPECT_TRUE(model->usesLocalIP().get());
    EXPECT_EQ(model->selectedAddress.get(), "192.168.1.4");
}

TEST_F(ModelCoreTest, UsesLocalIPStoresAndRecomputesOnEveryAssignment) {
    const auto model = ModelCore::make(services(), data_);
    EXPECT_EQ(model->selectedAddress.get(), "ana-mac.local");

    // Changing the fake tells the model nothing. The new name shows only because the assignment
    // below reads the network again, turning "Other-Name" into "other-name.local".
    network.name = "Other-Name";
    defaults.remove("usesLocalIP");
    model->setUsesLocalIP(false);  // the same value: still stored and recomputed
    EXPECT_EQ(defaults.boolean("usesLocalIP"), false);
    EXPECT_EQ(model->selectedAddress.get(), "other-name.local");

    model->setUsesLocalIP(true);
    EXPECT_EQ(defaults.boolean("usesLocalIP"), true);
    EXPECT_EQ(model->selectedAddress.get(), "192.168.1.4");
}

TEST_F(ModelCoreTest, CopiedLinkNamesTheHostPortAndServedFingerprint) {
    const auto model = ModelCore::make(services(), data_);
    const auto ana = anAccess(1, "Ana");
    model->copyLinkToPasteboard(ana);
    // With neither a name nor an address the link falls back to localhost. Each copy reads the
    // network and the certificate afresh, so no refresh is needed between the steps.
    network.name.reset();
    network.address.reset();
    model->copyLinkToPasteboard(ana);
    const auto mac = servedCertificate(false);
    certificates.certificate = mac;
    network.name = "Ana-Mac";
    model->copyLinkToPasteboard(ana);
    // A local access gets localhost even though the network has a name.
    model->copyLinkToPasteboard(aLocalAccess(2));
    const auto own = servedCertificate(true);
    // With an own certificate the host comes from the certificate, not the network:
    // "Mac.Example.com" in lower case, with the wildcard name passed over.
    certificates.certificate = own;
    model->copyLinkToPasteboard(ana);
    EXPECT_EQ(clipboard.texts, (std::vector<std::string>{
                                   "https://ana-mac.local:47380/#token=token-1",
                                   "https://localhost:47380/#token=token-1",
                                   "https://ana-mac.local:47380/#token=token-1&cert=" + mac.fingerprint,
                                   "https://localhost:47380/#token=token-2&cert=" + mac.fingerprint,
                                   "https://mac.example.com:47380/#token=token-1&cert=" + own.fingerprint,
                               }));
}

TEST_F(ModelCoreTest, CertificateDownloadOnlyWhileTheMacCertificateIsServed) {
    const auto model = ModelCore::make(services(), data_);
    EXPECT_EQ(model->certificateDownloadURL(), std::nullopt);
    // Written straight into the model's fields, past the fakes, to set up the certificate kind and
    // the missing address independently. Without an address the URL uses localhost.
    model->certificate.set(servedCertificate(false));
    model->selectedAddress.set(std::nullopt);
    EXPECT_EQ(model->certificateDownloadURL(), "https://localhost:47380/certificate");
    model->certificate.set(servedCertificate(true));
    EXPECT_EQ(model->certificateDownloadURL(), std::nullopt);
}

TEST_F(ModelCoreTest, RefreshLoopFollowsTheRegistryEverySecondWhileTheModelLives) {
    int sharingChanges = 0;
    auto model = ModelCore::make(services(), data_);
    model->isSharingOn.observe([&] { ++sharingChanges; });

    data_->view.isSharing = false;
    data_->view.leases.clear();
    // One millisecond short of the first tick, so the old values must still stand; the next
    // millisecond completes the second.
    executor.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(model->isSharingOn.get());
    executor.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model->isSharingOn.get());
    EXPECT_TRUE(model->presences.get().empty());
    // Three more ticks find the same view, so the observer is not told again and the count stays
    // at 1.
    executor.advance(seconds(3));
    EXPECT_EQ(sharingChanges, 1);

    model.reset();
    // Two seconds reach past the next tick, which must not start another timer once the model is
    // gone.
    executor.advance(seconds(2));
    EXPECT_EQ(executor.timers(), 0u);
}

TEST_F(ModelCoreTest, SaveFailureIsPublishedOnTheMainExecutor) {
    const auto model = ModelCore::make(services(), data_);
    // Stops the test here if no callback was installed, since calling an empty std::function
    // throws.
    ASSERT_TRUE(data_->saveFailure);
    data_->saveFailure(-25299);
    EXPECT_EQ(model->saveProblem.get(), std::nullopt);
    executor.runPosted();
    EXPECT_EQ(model->saveProblem.get(), "The accesses could not be saved (keychain status -25299).");
}

TEST_F(ModelCoreTest, StageImageSetsWhetherThereIsOne) {
    int told = 0;
    const auto model = ModelCore::make(services(), data_);
    model->hasStageImage.observe([&] { ++told; });
    auto picture = std::make_shared<const imaging::Image>(imaging::Image::make(2, 2));
    model->setStageImage(picture);
    EXPECT_TRUE(model->hasStageImage.get());
    // A different picture replaces the first, but there was one already, so the observer hears
    // nothing. Only the change to none raises the count to 2.
    model->setStageImage(std::make_shared<const imaging::Image>(imaging::Image::make(2, 2)));
    EXPECT_EQ(told, 1);
    model->setStageImage(nullptr);
    EXPECT_FALSE(model->hasStageImage.get());
    EXPECT_EQ(told, 2);
}

TEST_F(ModelCoreTest, AWindowAskedForEarlyOpensOnceWhenTheOpenerArrives) {
    const auto model = ModelCore::make(services(), data_);
    int opened = 0;
    model->setOpenMainWindow(nullptr);
    model->isMainWindowAsked = true;
    // The opener runs at once because the flag is set, and the flag is cleared with it. That
    // clearing is why the second opener below is not called.
    model->setOpenMainWindow([&] { ++opened; });
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(model->isMainWindowAsked);
    model->setOpenMainWindow([&] { ++opened; });
    EXPECT_EQ(opened, 1);
}

TEST_F(ModelCoreTest, SettingsPaneCountNeverGoesBelowZero) {
    const auto model = ModelCore::make(services(), data_);
    // A disappearance at zero must leave no debt behind. Without the floor the count would run -1,
    // 0, 1, 0, -1, -2 and the last appearance would give -1 instead of 1.
    model->settingsPaneDisappeared();
    EXPECT_EQ(model->shownSettingsPanes(), 0);
    model->settingsPaneAppeared();
    model->settingsPaneAppeared();
    model->settingsPaneDisappeared();
    model->settingsPaneDisappeared();
    model->settingsPaneDisappeared();
    EXPECT_EQ(model->shownSettingsPanes(), 0);
    model->settingsPaneAppeared();
    EXPECT_EQ(model->shownSettingsPanes(), 1);
}

TEST_F(ModelCoreTest, SnapshotCarriesWhatTheFiguresRead) {
    const auto model = ModelCore::make(services(), data_);
    const auto snapshot = model->snapshot();
    EXPECT_TRUE(snapshot.isSharingOn);
    EXPECT_EQ(snapshot.accesses.size(), 3u);
    EXPECT_EQ(snapshot.stageFigures().connected, 3);
    EXPECT_EQ(snapshot.stageFigures().host, "ana-mac.local");
    EXPECT_EQ(snapshot.stageFigures().hostChoice, HostChoice{});
}

}  // namespace
}  // namespace lumvane::shell
