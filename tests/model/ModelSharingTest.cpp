/*
 * Checks when sharing may be turned on, and how the certificate sheets and certificate changes
 * lead there. A request passes a gate that looks at the served certificate and, unless that is the
 * owner's own, at the trust read in the background. It ends either in a write to the registry or
 * in a sheet in the main window. Most outcomes therefore show only after the executor has run, and
 * the captured log gives their order.
 */
#include <gtest/gtest.h>

#include "model/ModelFakes.h"
#include "model/StoredPreferences.h"

namespace lumvane::shell {
namespace {

class ModelSharingTest : public ::testing::Test, protected ModelWorld {
  protected:
    ModelSharingTest() { start(); }

    // A model over a registry with sharing off and one remote and one local access.
    void start() {
        // The registry is made anew, so sharing is off again and nothing remains from an earlier
        // start. The fakes of the base class do remain.
        data = std::make_shared<RegistryData>(
            access::AccessFile{false, {anAccess(1, "Ana"), aLocalAccess(2)}, {}});
        model = ModelCore::make(services(), data);
        opened = 0;
        // Counts how often the model asks for the main window, where the certificate sheet is
        // shown.
        model->setOpenMainWindow([this] { ++opened; });
        // Starts as presented, so that a test can see whether the model closes it.
        model->isSharePresented.set(true);
    }

    std::shared_ptr<RegistryData> data;
    std::shared_ptr<ModelCore> model;
    int opened = 0;
    CapturedLog log;
};

TEST_F(ModelSharingTest, TheGateLetsAnOwnCertificateOrATrustedAuthorityThrough) {
    struct Case {
        const char* what;
        // No value means that no certificate is served at all.
        std::optional<bool> servedIsOwn;
        bool isTrusted;
        bool isReminderShown;
        bool isOn;
        std::optional<CertificateSheetKind> sheet;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"own certificate", true, false, false, true, std::nullopt, {"sharing turned on"}},
        {"trusted, first time",
         false,
         true,
         false,
         true,
         CertificateSheetKind::reminder,
         {"sharing turned on"}},
        {"trusted, reminded before", false, true, true, true, std::nullopt, {"sharing turned on"}},
        {"untrusted",
         false,
         false,
         false,
         false,
         CertificateSheetKind::installOnThisMac,
         {"sharing stays off: the certificate is not installed on this Mac"}},
        {"nothing served yet",
         std::nullopt,
         false,
         false,
         false,
         CertificateSheetKind::installOnThisMac,
         {"sharing stays off: the certificate is not installed on this Mac"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Captures the lines of this case alone, so each case can be compared with its own list.
        CapturedLog lines;
        start();
        certificates.certificate =
            c.servedIsOwn ? std::optional(servedCertificate(*c.servedIsOwn)) : std::nullopt;
        certificates.isTrusted = c.isTrusted;
        // The defaults outlive start(), and the "first time" case stores this flag. Without the
        // removal, later cases would begin as already reminded.
        defaults.remove("isCertificateReminderShown");
        if (c.isReminderShown)
            storeCertificateReminderShown(defaults);
        // Counted after start(), so only writes caused by the switch are compared.
        const auto writes = data->store.writes();

        model->setSharing(true);
        executor.runAll();
        EXPECT_EQ(model->isSharingOn.get(), c.isOn);
        EXPECT_EQ(model->isSharing(), c.isOn);
        EXPECT_EQ(data->store.writes() > writes, c.isOn);  // a refusal leaves the registry alone
        EXPECT_EQ(model->certificateSheet.get(), c.sheet);
        // A sheet needs the main window, so each one opens it once and closes the share view; with
        // no sheet, both stay as they were.
        EXPECT_EQ(opened, c.sheet ? 1 : 0);
        EXPECT_EQ(model->isSharePresented.get(), !c.sheet);
        // The flag is written only when the reminder shows, and only an own certificate skips it.
        EXPECT_EQ(storedCertificateReminderShown(defaults),
                  c.isReminderShown || c.sheet == CertificateSheetKind::reminder);
        EXPECT_EQ(lines.lines(), c.lines);
        EXPECT_EQ(certificates.trustReadsOnMain, 0);
    }
}

// The switch may be turned again while the trust is read: the last turn counts.
TEST_F(ModelSharingTest, ALaterSwitchReplacesATurnOnWaitingForTheTrust) {
    certificates.certificate = servedCertificate(false);
    certificates.isTrusted = true;
    model->setSharing(true);
    // The first request still waits for the trust here. If it went on after this call, sharing
    // would end up on against the owner's last choice.
    model->setSharing(false);
    executor.runAll();
    EXPECT_FALSE(model->isSharingOn.get());
    EXPECT_EQ(model->certificateSheet.get(), std::nullopt);

    model->setSharing(true);
    executor.runAll();
    EXPECT_TRUE(model->isSharingOn.get());
    // The replaced request leaves no line of its own: "sharing turned on" appears once, for the
    // last call.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"sharing turned off", "sharing turned on"}));
    EXPECT_EQ(certificates.trustReadsOnMain, 0);
}

TEST_F(ModelSharingTest, TurningOnWhileOnSkipsTheGateAndOffEndsOnlyRemoteSessions) {
    // Turned on directly in the registry, past the model's gate, because no certificate is served
    // that would let it through.
    data->registry().setSharing(true);
    model->setSharing(true);  // untrusted, yet already on
    EXPECT_TRUE(model->isSharing());
    EXPECT_EQ(model->certificateSheet.get(), std::nullopt);

    model->setSharing(false);
    EXPECT_FALSE(model->isSharingOn.get());
    EXPECT_EQ(data->notices.sharingStopped.size(), 1u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"sharing turned on", "sharing turned off"}));
}

// Two conditions hold the sheet back: the welcome must be decided and must not be showing. The
// request is kept meanwhile, so the sheet appears by itself once both are met.
TEST_F(ModelSharingTest, TheSheetWaitsForTheWelcome) {
    model->openCertificateSheet(CertificateSheetKind::reminder);
    EXPECT_EQ(model->presentedCertificateSheet(), std::nullopt);  // the welcome has not decided
    model->isWelcomeDecided.set(true);
    model->isWelcomeShown.set(true);
    EXPECT_EQ(model->presentedCertificateSheet(), std::nullopt);
    model->isWelcomeShown.set(false);
    EXPECT_EQ(model->presentedCertificateSheet(), CertificateSheetKind::reminder);
}

// Goes through the install sheet twice, first failing and then succeeding. A failure keeps the
// sheet open with its message; a success completes the turn-on that was refused before, without
// another setSharing call.
TEST_F(ModelSharingTest, InstallingFromTheSheetTurnsSharingOnOrShowsTheProblem) {
    model->setSharing(true);
    executor.runAll();
    ASSERT_EQ(model->certificateSheet.get(), CertificateSheetKind::installOnThisMac);

    int finished = 0;
    model->installCertificateOnThisMac([&] { ++finished; });  // the owner cancels the prompt
    executor.runBackground();
    // The callback runs after a failure too, so whoever waits for it is not left waiting.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(model->installProblem.get(), "The certificate could not be trusted on this computer.");
    EXPECT_EQ(model->certificateSheet.get(), CertificateSheetKind::installOnThisMac);
    EXPECT_FALSE(model->isSharing());

    certificates.trustGranted = true;
    model->settingsPaneAppeared();  // the trust shows only while a settings pane does
    model->installCertificateOnThisMac([&] { ++finished; });
    executor.runAll();  // the trust is read again in the background after the change
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(model->isCertificateTrustedOnThisMac.get());
    EXPECT_EQ(model->installProblem.get(), std::nullopt);
    // The install sheet gives way to the reminder, because this is the first time sharing goes on
    // with a trusted Mac certificate.
    EXPECT_EQ(model->certificateSheet.get(), CertificateSheetKind::reminder);  // the first time with it
    EXPECT_TRUE(model->isSharing());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"sharing stays off: the certificate is not installed on this Mac",
                                        "trust not set: status -128",
                                        "the Mac certificate is trusted on this Mac", "sharing turned on"}));
    EXPECT_EQ(certificates.trustReadsOnMain, 0);
}

// Both outcomes come through the callback: a text is the problem, and no value means success. A
// failed import must leave the served certificate as it was.
TEST_F(ModelSharingTest, ImportingGivesTheProblemOrServesTheOwnCertificate) {
    std::vector<std::optional<std::string>> answers;
    certificates.importProblem = "The file is not a certificate.";
    model->importOwnCertificate({"/tmp/a.pem"},
                                [&](std::optional<std::string> problem) { answers.push_back(problem); });
    executor.runBackground();
    // Reads the fake each time it is called, so the same check serves after each step; it is false
    // when nothing is served.
    const auto servesOwn = [this] { return certificates.certificate && certificates.certificate->isOwn; };
    EXPECT_FALSE(servesOwn());

    certificates.importProblem.reset();
    model->importOwnCertificate({"/tmp/a.pem"},
                                [&](std::optional<std::string> problem) { answers.push_back(problem); });
    executor.runBackground();
    EXPECT_EQ(answers,
              (std::vector<std::optional<std::string>>{"The file is not a certificate.", std::nullopt}));
    EXPECT_TRUE(servesOwn());

    // Going back to the Mac's certificate must replace the imported one, again through a
    // background job.
    model->useMacCertificate();
    executor.runBackground();
    EXPECT_FALSE(servesOwn());
}

}  // namespace
}  // namespace lumvane::shell
