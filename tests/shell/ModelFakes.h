/*
 * Stands in for what surrounds the owner's model: a test sets public fields to decide what the
 * fakes answer, and reads other fields to see what they were told. RegistryData keeps real
 * registry behaviour over a fake store, activity, notices and clock, while FakeData swaps only the
 * view for one written by hand. ModelWorld owns the remaining fakes and passes them on through
 * services(); the registry data is not part of it and is made separately.
 */
#pragma once

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/RegistryFakes.h"
#include "certificates/CertificateRequest.h"
#include "certificates/TestKeys.h"
#include "platform/defaults/Defaults.h"
#include "shell/ManualExecutor.h"
#include "shell/ModelCore.h"
#include "shell/ModelFixtures.h"
#include "support/CapturedLog.h"
#include "support/TempFolder.h"

namespace lumvane::shell {

// The model's data over a real registry with fakes around it, on a clock the test moves.
class RegistryData : public ModelData {
  public:
    // The secret maker captures this and reads secretsFail on each call, so a test can turn
    // failure on or off after construction. The capture also ties the registry to this object's
    // address.
    explicit RegistryData(access::AccessFile initial = {})
        : registry_({.store = store,
                     .activity = activity,
                     .notices = notices,
                     .clock = clock,
                     .makeSecret = [this] { return secretsFail ? std::nullopt : access::makeSecret(); }},
                    std::move(initial), false) {}

    access::AccessRegistry& registry() override { return registry_; }
    access::AccessRegistry::View registryView() const override { return registry_.view(); }
    std::optional<core::LocalizedText> loadProblem() const override { return problem; }
    // The callback is only kept: no failing store triggers it here, so a test calls saveFailure
    // itself with the status it wants reported.
    void setSaveFailure(std::function<void(platform::KeychainStatus)> callback) override {
        saveFailure = std::move(callback);
    }

    // The registry's initializer uses these fakes, and members are built in declaration order, so
    // they must stay above registry_.
    access::testing::FakeStore store;
    access::testing::FakeActivity activity;
    access::testing::FakeNotices notices;
    lumvane::testing::FakeClock clock{kNow};
    bool secretsFail = false;
    std::optional<core::LocalizedText> problem;
    std::function<void(platform::KeychainStatus)> saveFailure;

  private:
    access::AccessRegistry registry_;
};

// Data whose registry view the test writes directly, leases included.
class FakeData final : public RegistryData {
  public:
    access::AccessRegistry::View view;

    // Hides the real registry's view but not registry() itself: a change made through registry()
    // does not show here until the test writes it into view.
    access::AccessRegistry::View registryView() const override { return view; }
};

class FakeNetwork final : public NetworkFacts {
  public:
    std::optional<std::string> name = "Ana-Mac";
    std::optional<std::string> address = "192.168.1.4";

    std::optional<std::string> localHostName() const override { return name; }
    std::optional<std::string> preferredAddress() const override { return address; }
};

// A served certificate named "Mac.Example.com", self-signed with a test key.
inline certificates::ServedCertificate servedCertificate(bool isOwn) {
    // One key serves as both subject key and signer, which makes the certificate self-signed. Its
    // validity hangs on kNow, where RegistryData's clock also starts: moving that clock by 31 days
    // passes the 30-day end.
    const auto& key = testing::testKey(0);
    const auto certificate = *certificates::CertificateRequest{
        "Mac.Example.com",
        "Mac.Example.com",
        kNow - std::chrono::hours(1),
        kNow + std::chrono::hours(24 * 30),
        false,
        {{"*.example.com", "Mac.Example.com"},
         {},
         std::nullopt}}.sign(key, key);
    return certificates::ServedCertificate::make(*certificates::Identity::make(certificate, key),
                                                 {certificate}, isOwn);
}

class FakeCertificates final : public ServedCertificates {
  public:
    std::optional<certificates::ServedCertificate> certificate;
    bool isTrusted = false;
    bool trustGranted = false;  // what asking for trust achieves
    std::optional<std::string> importProblem;

    std::optional<certificates::ServedCertificate> served() const override { return certificate; }
    bool isMacAuthorityTrusted() const override { return isTrusted; }
    std::optional<int> trustMacAuthority() override {
        // Trust is sticky: once granted it stays, and later calls return 0 even if trustGranted is
        // false again. With both flags false the call returns -128 and changes nothing.
        isTrusted = isTrusted || trustGranted;
        return isTrusted ? 0 : -128;
    }
    // The given paths are ignored. With importProblem set, the served certificate stays as it was
    // and the problem is returned; otherwise an own certificate replaces it and the empty result
    // means success.
    std::optional<std::string> importOwn(const std::vector<std::string>&) override {
        if (!importProblem)
            certificate = servedCertificate(true);
        return importProblem;
    }
    // Removal puts a certificate that is not the owner's in place, so served() still has a value
    // afterwards.
    void removeOwn() override { certificate = servedCertificate(false); }
};

class FakeClipboard final : public Clipboard {
  public:
    std::vector<std::string> texts;

    void setText(const std::string& text) override { texts.push_back(text); }
};

class FakeStageFeeds final : public StageFeeds {
  public:
    // Keeps each choice in call order, repeats included, whereas isInView holds just the latest
    // value.
    std::vector<std::string> choices;
    bool isInView = false;

    void setStageChoice(const std::string& identifier) override { choices.push_back(identifier); }
    void setStageInView(bool inView) override { isInView = inView; }
};

using lumvane::testing::CapturedLog;

// A model's world of fakes, in English.
class ModelWorld {
  public:
    ModelCore::Services services() {
        return {executor,
                defaults,
                network,
                certificates,
                clipboard,
                feeds,
                [] {
                    return simulators::Xcode{"/Xcode", "27.2"};
                },
                LaunchOptions::kDefaultPort};
    }

    InEnglish english;
    testing::TempFolder folder;
    // Built from a path inside folder, so folder must be declared first; destruction in reverse
    // order then ends defaults before the folder.
    platform::Defaults defaults{folder.file("defaults.json")};
    ManualExecutor executor;
    FakeNetwork network;
    FakeCertificates certificates;
    FakeClipboard clipboard;
    FakeStageFeeds feeds;
};

}  // namespace lumvane::shell
