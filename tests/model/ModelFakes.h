/*
 * Supplies the surroundings a model needs, with each service replaced by an object the test can
 * write to and read from. Public fields hold the answers a fake will give or record the calls it
 * received, and they are read at the time of the call, so a test may change them after the model
 * is made. ModelWorld owns one of each and hands them over through services(). The model's data is
 * passed separately: RegistryData runs a real registry, while FakeData replaces only the view read
 * from it. The order of members matters where one object is built from another.
 */
#pragma once

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/RegistryFakes.h"
#include "certificates/CertificateRequest.h"
#include "certificates/TestKeys.h"
#include "model/ManualExecutor.h"
#include "model/ModelCore.h"
#include "model/ModelFixtures.h"
#include "platform/defaults/Defaults.h"
#include "support/CapturedLog.h"
#include "support/TempFolder.h"

namespace lumvane::shell {

// The model's data over a real registry with fakes around it, on a clock the test moves.
class RegistryData : public ModelData {
  public:
    explicit RegistryData(access::AccessFile initial = {})
        : registry_({.store = store,
                     .activity = registryActivity,
                     .notices = notices,
                     .clock = clock,
                     .makeSecret = [this] { return secretsFail ? std::nullopt : access::makeSecret(); }},
                    std::move(initial), false) {}

    // The real registry, also in FakeData, where changes made through it do not appear in the view
    // the test writes.
    access::AccessRegistry& registry() override { return registry_; }
    core::ActivityFile activity() const override { return activityFile; }
    access::AccessRegistry::View registryView() const override { return registry_.view(); }
    std::optional<core::LocalizedText> loadProblem() const override { return problem; }
    // Keeps the latest callback and does not wire it to the registry. A test plays a failed save
    // by calling saveFailure itself.
    void setSaveFailure(std::function<void(platform::KeychainStatus)> callback) override {
        saveFailure = std::move(callback);
    }

    access::testing::FakeStore store;
    access::testing::FakeActivity registryActivity;
    access::testing::FakeNotices notices;
    // Separate from ModelWorld's clock, though both start at kNow. A test that needs the registry
    // and the model to agree on a later time has to move both.
    lumvane::testing::FakeClock clock{kNow};
    // Read each time the registry asks for a secret, so a test can turn failure on after
    // construction.
    bool secretsFail = false;
    core::ActivityFile activityFile;
    std::optional<core::LocalizedText> problem;
    std::function<void(platform::KeychainStatus)> saveFailure;

  private:
    // Declared last because it is built from the store, activity, notices and clock above; they
    // must exist before it and outlive it.
    access::AccessRegistry registry_;
};

// Data whose registry view the test writes directly, leases included.
class FakeData final : public RegistryData {
  public:
    // Starts out as a default view and is independent of registry_: an access added here is
    // unknown to the real registry.
    access::AccessRegistry::View view;

    access::AccessRegistry::View registryView() const override { return view; }
};

// Resetting a field plays a Mac without that fact; with both reset, links fall back to localhost.
class FakeNetwork final : public NetworkFacts {
  public:
    std::optional<std::string> name = "Ana-Mac";
    std::optional<std::string> address = "192.168.1.4";

    std::optional<std::string> localHostName() const override { return name; }
    std::optional<std::string> preferredAddress() const override { return address; }
};

// A served certificate named "Mac.Example.com", self-signed with a test key.
inline certificates::ServedCertificate servedCertificate(bool isOwn) {
    const auto& key = testing::testKey(0);
    // Valid from one hour before kNow until 30 days (720 hours) after it, so tests on the fixed
    // clock fall inside the period. The same key is passed twice to sign, as subject and as
    // issuer. The wildcard comes first in the names, which makes a caller looking for a usable
    // host pass over it.
    const auto certificate = *certificates::CertificateRequest{
        "Mac.Example.com",
        "Mac.Example.com",
        kNow - std::chrono::hours(1),
        kNow + std::chrono::hours(24 * 30),
        false,
        {{"*.example.com", "Mac.Example.com"},
         {},
         std::nullopt}}.sign(key, key);
    // The chain holds just this one certificate. isOwn alone separates an own certificate from the
    // Mac's; the names and the key are the same for both.
    return certificates::ServedCertificate::make(*certificates::Identity::make(certificate, key),
                                                 {certificate}, isOwn);
}

class FakeCertificates final : public ServedCertificates {
  public:
    // `executor` tells whether a read of the trust runs in the background.
    explicit FakeCertificates(const ManualExecutor& executor) : executor_(executor) {}

    std::optional<certificates::ServedCertificate> certificate;
    bool isTrusted = false;
    bool trustGranted = false;  // what asking for trust achieves
    std::optional<std::string> importProblem;

    std::optional<certificates::ServedCertificate> served() const override { return certificate; }
    std::optional<std::string> problem() const override { return std::nullopt; }
    // Counts each read, and counts it a second time in trustReadsOnMain when the executor is not
    // running a background job. A test can then require that second count to stay at 0.
    bool isMacAuthorityTrusted() const override {
        ++trustReads;
        if (!executor_.isInBackground())
            ++trustReadsOnMain;
        return isTrusted;
    }
    // Mutable because the counting happens inside a const read.
    mutable int trustReads = 0;
    // The certificate database can be slow to open: never on the main executor.
    mutable int trustReadsOnMain = 0;
    // Trust once given stays: with isTrusted already set the result is 0 even when trustGranted is
    // false. Otherwise trustGranted decides between 0 and -128.
    std::optional<int> trustMacAuthority() override {
        isTrusted = isTrusted || trustGranted;
        return isTrusted ? 0 : -128;
    }
    // The paths are ignored. A set importProblem is returned and leaves the served certificate as
    // it was; otherwise an own certificate takes its place.
    std::optional<std::string> importOwn(const std::vector<std::string>&) override {
        if (!importProblem)
            certificate = servedCertificate(true);
        return importProblem;
    }
    // Leaves the Mac's certificate served, even if none was served before the call.
    void removeOwn() override { certificate = servedCertificate(false); }

  private:
    // A reference, so the executor must outlive this object; ModelWorld declares it first.
    const ManualExecutor& executor_;
};

// Keeps every text in order, repeats included, so a test can compare a whole series of copies.
class FakeClipboard final : public Clipboard {
  public:
    std::vector<std::string> texts;

    void setText(const std::string& text) override { texts.push_back(text); }
};

// A feed whose state the test writes; it keeps the sink the model installs.
class FakeStageFeed final : public StageFeed {
  public:
    explicit FakeStageFeed(std::string deviceID) : deviceID_(std::move(deviceID)) {}

    const std::string& deviceID() const override { return deviceID_; }
    StageFeedState state() const override { return current; }
    // Replaces the sink held before. A test delivers a frame by calling sink, which is empty until
    // one is installed.
    void setStageSink(std::function<void(const picture::FrameRef&)> stageSink) override {
        sink = std::move(stageSink);
    }
    // Records each requested duration without letting it run out.
    void keepWatched(std::chrono::nanoseconds duration) override { watches.push_back(duration); }

    StageFeedState current;
    std::function<void(const picture::FrameRef&)> sink;
    std::vector<std::chrono::nanoseconds> watches;

  private:
    std::string deviceID_;
};

class FakeStageFeeds final : public StageFeeds {
  public:
    std::vector<std::string> choices;
    bool isInView = false;
    std::shared_ptr<FakeStageFeed> feed = std::make_shared<FakeStageFeed>("A");
    // nullopt means there is no listing at all, which differs from a listing with no simulators in
    // it.
    std::optional<std::vector<simulators::Simulator>> listing;
    std::optional<std::set<std::string>> devices;
    FakeChoices chosen;
    std::unordered_map<access::VideoHolder, picture::VideoLink> links;
    std::unordered_map<access::VideoHolder, picture::VideoReading> readings;

    // Only recorded: the feed and the simulator reported below stay the same whatever is chosen.
    void setStageChoice(const std::string& identifier) override { choices.push_back(identifier); }
    void setStageInView(bool inView) override { isInView = inView; }
    std::shared_ptr<StageFeed> stageFeed() override { return feed; }
    // Follows the feed's own device, so feed must not be null when this is called.
    std::optional<std::string> stageSimulatorID() override { return feed->deviceID(); }
    std::optional<std::vector<simulators::Simulator>> lastListing() const override { return listing; }
    std::optional<std::set<std::string>> deviceSet() const override { return devices; }
    std::optional<simulators::Simulator> chosenSimulator(const access::VideoHolder& holder) override {
        return chosen(holder);
    }
    std::unordered_map<access::VideoHolder, picture::VideoLink> videoLinks() override { return links; }
    std::unordered_map<access::VideoHolder, picture::VideoReading> videoReadings() override {
        return readings;
    }
};

// Both calls go into one list, so a test sees their order as well as their number.
class FakeKeepAwake final : public KeepAwake {
  public:
    std::vector<std::string> calls;

    void begin(const std::string& reason) override { calls.push_back("begin: " + reason); }
    void end() override { calls.push_back("end"); }
};

class FakeLoginItem final : public LoginItem {
  public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::optional<LoginItemError> failure;

    LoginItemStatus status() const override { return current; }
    std::optional<LoginItemError> change(bool on) override {
        // A set failure is returned before current is touched, so the status stays what it was.
        if (failure)
            return failure;
        current = on ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
        return std::nullopt;
    }
    void openSettings() override {}
};

class FakeApps final : public AppServices {
  public:
    std::map<std::string, OpenApp> open;  // by simulator
    std::vector<std::string> lookups;     // the simulators asked about
    std::vector<OpenApp> installed;       // what every simulator lists
    std::optional<http::WebText> refusal;
    core::NotificationAuthorization status = core::NotificationAuthorization::notDetermined;
    core::NotificationAuthorization answer = core::NotificationAuthorization::authorized;
    int prompts = 0;

    // While set, lookups wait in `held` until the test answers them.
    bool holdsLookups = false;
    std::vector<std::function<void()>> held;

    // The question is recorded at once, but open is searched only when the answer is given, so a
    // held lookup sees changes made in the meantime. The identifier is copied because the
    // simulator reference may be gone by then.
    void findOpen(const simulators::Simulator& simulator,
                  std::function<void(std::optional<OpenApp>)> found) override {
        lookups.push_back(simulator.identifier);
        reply([this, id = simulator.identifier, found = std::move(found)] {
            const auto app = open.find(id);
            found(app == open.end() ? std::nullopt : std::optional(app->second));
        });
    }
    void listInstalled(const simulators::Simulator& simulator,
                       std::function<void(std::vector<OpenApp>)> listed) override {
        lookups.push_back(simulator.identifier);
        reply([this, listed = std::move(listed)] { listed(installed); });
    }
    // Answers the lookups held so far, in order.
    void answerHeld() {
        // Empties held before calling anything. A callback that asks again while lookups are held
        // then adds to a fresh list, not to the one being walked, and waits for the next call.
        for (auto& lookup : std::exchange(held, {}))
            lookup();
    }
    // The app becomes the simulator's open one in either case; only the id "broken" makes the
    // result false.
    bool launch(const std::string& appID, const std::string& simulatorID) override {
        open[simulatorID] = {appID, appID};
        return appID != "broken";
    }
    core::Result<OpenApp, http::WebText> install(const std::string& path,
                                                 const simulators::Simulator& simulator) override {
        // A refusal returns before open changes, so the app open until then remains.
        if (refusal)
            return core::Failure(*refusal);
        open[simulator.identifier] = {path, path};
        return open[simulator.identifier];
    }
    core::NotificationAuthorization notificationStatus() override { return status; }
    // Returns true whatever the user's answer is; the outcome is read from notificationStatus,
    // which gives answer from now on.
    bool requestNotifications() override {
        ++prompts;
        status = answer;
        return true;
    }

  private:
    // Without holding, the callback runs before findOpen or listInstalled returns. Clearing
    // holdsLookups does not release what is already held; answerHeld does that.
    void reply(std::function<void()> lookup) {
        if (holdsLookups)
            held.push_back(std::move(lookup));
        else
            lookup();
    }
};

using lumvane::testing::CapturedLog;

// A model's world of fakes, in English.
class ModelWorld {
  public:
    ModelCore::Services services() {
        // Matched by position, so the order has to follow the members of Services.
        return {executor,
                defaults,
                network,
                certificates,
                clipboard,
                feeds,
                keepAwake,
                loginItem,
                apps,
                clock,
                [] {
                    return simulators::Xcode{"/Xcode", "27.2"};
                },
                LaunchOptions::kDefaultPort};
    }

    // The first member, so the language is set before the other fakes are built and given back
    // after they are destroyed.
    InEnglish english;
    testing::TempFolder folder;
    // Lives in a file inside folder, so folder has to be declared before it.
    platform::Defaults defaults{folder.file("defaults.json")};
    ManualExecutor executor;
    FakeNetwork network;
    FakeCertificates certificates{executor};
    FakeClipboard clipboard;
    FakeStageFeeds feeds;
    FakeKeepAwake keepAwake;
    FakeLoginItem loginItem;
    FakeApps apps;
    // Not handed to the executor: advancing timers leaves this time where it is.
    lumvane::testing::FakeClock clock{kNow};
};

}  // namespace lumvane::shell
