/*
 * Exercises the settings' and the welcome's objects over a model whose outside services are fakes,
 * and checks the state their views would show. Work waits in the fake executor and in Qt's event
 * queue, so a test acts, calls settle() and then reads the result; checks placed before settle()
 * look at the state in between. Tests play the system's answers by changing the fakes inherited
 * from ModelWorld. The welcome and the certificate sheets meet only in the model, where
 * isWelcomeDecided and isWelcomeShown hold a certificate sheet back until the welcome is out of
 * the way.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "model/ModelFakes.h"
#include "model/StoredPreferences.h"
#include "panels/SettingsPanes.h"
#include "panels/WelcomePresenter.h"

namespace lumvane::panels {
namespace {

using shell::CertificateSheetKind;

// The statics are built on the first call and later calls do nothing, so each fixture may call
// this. QCoreApplication keeps referring to argc and argv, which therefore have to live as long as
// it does.
void makeApplication() {
    static int argc = 1;
    static char name[] = "panels_qt_unit_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// The model over fakes with its data loaded, sharing off and the computer's authority served but
// not trusted, and the settings' and the welcome's objects over it.
class PanelsObjectsTest : public ::testing::Test, protected shell::ModelWorld {
  protected:
    // The order matters: the fakes get their answers before the model is made over them, and the
    // panes need the finished model. The final nullopt is the language at launch, here none.
    PanelsObjectsTest() {
        makeApplication();
        apps.status =
            core::NotificationAuthorization::authorized;  // as a desktop with a notification service
        certificates.certificate = shell::servedCertificate(false);
        model =
            shell::ModelCore::make(services(), std::make_shared<shell::RegistryData>(access::AccessFile{}));
        panes = std::make_unique<SettingsPanes>(model, defaults, 47380, std::nullopt);
    }

    // Returns with the welcome's decision already made, because it settles first. Build 7 is what
    // the tests compare with lastSeenBuild. A test that needs the moment before the decision has
    // to build its own presenter.
    std::unique_ptr<WelcomePresenter> presenter(bool everyWelcomeScreen = false) {
        auto made = std::make_unique<WelcomePresenter>(
            model, defaults, *panes, WelcomePresenter::Launch{7, "1.0", everyWelcomeScreen});
        made->setWindowActive(true);
        settle();
        return made;
    }

    // Runs the model's work and the decisions it leads to.
    void settle() {
        // Background work posts results, results can queue Qt events, and those can start more
        // background work. One pass could stop in the middle of such a chain; a chain longer than
        // three rounds would need a higher count.
        for (int round = 0; round < 3; ++round) {
            executor.runBackground();
            executor.runPosted();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    std::shared_ptr<shell::ModelCore> model;
    std::unique_ptr<SettingsPanes> panes;
};

// The General tab's restart row: shown while the stored language differs from the one the
// application started in, whichever way the owner got there.
TEST_F(PanelsObjectsTest, TheRestartRowShowsWhileTheChosenLanguageDiffersFromTheLaunchOne) {
    struct Case {
        const char* name;
        std::optional<std::string> atLaunch;
        // The picker's indexes in the order they are chosen: 0 is the system's language and 2 is
        // Spanish.
        std::vector<int> chosen;
        bool restart;
    };
    const Case cases[] = {
        {"nothing chosen", std::nullopt, {}, false},
        {"none, then Spanish", std::nullopt, {2}, true},
        {"none, then Spanish and the system again", std::nullopt, {2, 0}, false},
        {"Spanish at launch, Spanish again", "es", {2}, false},
        {"Spanish at launch, then the system", "es", {0}, true},
        {"English at launch, then Spanish", "en", {2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults are shared by all cases, so this also wipes the language the previous case
        // chose. It comes before the panes are made, as it would at a real launch.
        shell::setLanguageOverride(defaults, c.atLaunch);
        SettingsPanes launched(model, defaults, 47380, c.atLaunch);
        for (const int index : c.chosen)
            launched.chooseLanguage(index);
        // Only the final choice counts: with none at launch, {2, 0} passes through Spanish and
        // ends at none again, so no restart is due.
        EXPECT_EQ(launched.showsRestartRow(), c.restart);
    }
}

// The cases run in order over one model and one set of defaults. The third depends on the second:
// the reminder shown there is remembered, so the next success opens nothing.
TEST_F(PanelsObjectsTest, TheInstallSheetCancelsSucceedsOrFailsAndInstallsOnce) {
    struct Case {
        const char* name;
        bool cancel;
        bool trustGranted;
        bool isSharing;
        std::optional<CertificateSheetKind> sheet;
        bool showsProblem;
    };
    const Case cases[] = {
        {"cancel", true, true, false, std::nullopt, false},
        {"success, first time: the reminder", false, true, true, CertificateSheetKind::reminder, false},
        {"success, the reminder already shown: nothing opens", false, true, true, std::nullopt, false},
        {"failure: the problem, the sheet stays", false, false, false, CertificateSheetKind::installOnThisMac,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A success in an earlier case must not leave the authority trusted, or switching sharing
        // on would not bring up the install sheet asserted below.
        certificates.isTrusted = false;
        certificates.trustGranted = c.trustGranted;
        // No presenter exists here to decide about the welcome, and an undecided welcome would
        // hold the sheet back.
        model->isWelcomeDecided.set(true);
        model->setSharing(true);
        settle();
        ASSERT_EQ(model->presentedCertificateSheet(), CertificateSheetKind::installOnThisMac);
        if (c.cancel) {
            // Closing the sheet without installing is the whole of a cancel; sharing is then
            // expected to be off.
            model->certificateSheet.set(std::nullopt);
        } else {
            // Counted beforehand so that the two calls below can be shown to add one job, not two.
            const auto jobs = executor.backgroundJobs();
            panes->installCertificate();
            panes->installCertificate();  // the button and Return while installing
            EXPECT_TRUE(panes->isInstallingCertificate());
            EXPECT_EQ(executor.backgroundJobs(), jobs + 1);
            // The job runs only here, which is why the installing flag could still be seen as true
            // above.
            settle();
            EXPECT_FALSE(panes->isInstallingCertificate());
        }
        EXPECT_EQ(model->isSharing(), c.isSharing);
        EXPECT_EQ(model->certificateSheet.get(), c.sheet);
        EXPECT_EQ(model->installProblem.get().has_value(), c.showsProblem);
        // The failure case ends with its sheet still open and the successes with sharing on; both
        // are undone so that the next case starts from the same state.
        model->setSharing(false);
        model->certificateSheet.set(std::nullopt);
    }
}

TEST_F(PanelsObjectsTest, ACertificateSheetWaitsForTheWelcome) {
    model->setSharing(true);
    EXPECT_EQ(model->presentedCertificateSheet(), std::nullopt);  // undecided

    auto welcome = presenter();
    EXPECT_EQ(welcome->sheet(), "welcome");
    EXPECT_TRUE(model->isWelcomeDecided.get());
    EXPECT_EQ(model->presentedCertificateSheet(), std::nullopt);  // the welcome shows

    welcome->advance();                         // the introduction
    EXPECT_EQ(welcome->page(), "openAtLogin");  // notices are allowed, the login item is off
    welcome->allowOpenAtLogin();
    // The login item changes within the call, while the sheet closes only once the queued work has
    // run.
    EXPECT_EQ(loginItem.current, shell::LoginItemStatus::enabled);
    settle();
    EXPECT_EQ(welcome->sheet(), "");
    EXPECT_EQ(defaults.integer("lastSeenBuild"), 7);
    // Sharing was not switched on again: the sheet held back since the start comes through by
    // itself.
    EXPECT_EQ(model->presentedCertificateSheet(), CertificateSheetKind::installOnThisMac);
}

// Destroying the presenter while its sheet is up has to clear isWelcomeShown. Otherwise the flag
// would outlive its owner and go on holding the certificate sheets back.
TEST_F(PanelsObjectsTest, APresentationGoneWithItsSheetLetsTheCertificateSheetsThrough) {
    model->setSharing(true);
    auto welcome = presenter();
    ASSERT_EQ(welcome->sheet(), "welcome");
    welcome.reset();
    EXPECT_FALSE(model->isWelcomeShown.get());
    EXPECT_EQ(model->presentedCertificateSheet(), CertificateSheetKind::installOnThisMac);
}

TEST_F(PanelsObjectsTest, EveryWelcomeScreenAsksBothQuestions) {
    // Everything here speaks against a question: the build is already seen, notices are authorized
    // and the login item is on. Only the flag passed to presenter() brings up the pages.
    defaults.set("lastSeenBuild", platform::DefaultsValue{std::int64_t{7}});
    loginItem.current = shell::LoginItemStatus::enabled;
    auto welcome = presenter(true);
    std::vector<std::string> pages{welcome->page().toStdString()};

    welcome->advance();
    pages.push_back(welcome->page().toStdString());
    welcome->askNotifications();
    EXPECT_TRUE(welcome->isAsking());
    welcome->advance();  // nothing moves on while the answer is awaited
    EXPECT_EQ(welcome->page(), "notifications");
    settle();
    EXPECT_FALSE(welcome->isAsking());
    // No advance() came in between: the answer itself moved the welcome on to the next page.
    pages.push_back(welcome->page().toStdString());
    // Switched off again so that the last checks can tell that declining leaves the item
    // unregistered.
    loginItem.current = shell::LoginItemStatus::notRegistered;
    welcome->advance();  // not now
    EXPECT_EQ(pages, (std::vector<std::string>{"intro", "notifications", "openAtLogin"}));
    EXPECT_EQ(welcome->sheet(), "");
    EXPECT_EQ(loginItem.current, shell::LoginItemStatus::notRegistered);
    EXPECT_EQ(defaults.integer("lastSeenBuild"), 7);
}

TEST_F(PanelsObjectsTest, TheWelcomeAsksAboutNotificationsOnlyWhileUndetermined) {
    apps.status = core::NotificationAuthorization::notDetermined;
    model->setSharing(true);
    // Built by hand because presenter() settles, which would run past the interval under test.
    auto welcome = std::make_unique<WelcomePresenter>(model, defaults, *panes,
                                                      WelcomePresenter::Launch{7, "1.0", false});
    welcome->setWindowActive(true);
    // Only Qt's events run, so the decision is taken while the executor still holds the work that
    // brings the notification status.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Chosen, waiting for the status: the certificate sheets are held back already.
    EXPECT_EQ(welcome->sheet(), "");
    EXPECT_TRUE(model->isWelcomeShown.get());
    EXPECT_EQ(model->presentedCertificateSheet(), std::nullopt);
    settle();
    EXPECT_EQ(welcome->sheet(), "welcome");
    welcome->advance();
    EXPECT_EQ(welcome->page(), "notifications");
}

TEST_F(PanelsObjectsTest, TheWelcomeSkipsTheLoginQuestionWhileTheLoginItemIsOn) {
    loginItem.current = shell::LoginItemStatus::enabled;  // read afresh, not as the model last knew it
    auto welcome = presenter();
    ASSERT_EQ(welcome->page(), "intro");
    // Notices are authorized in the fixture, so with the login item on as well the introduction is
    // the only page and one step closes the sheet.
    welcome->advance();
    EXPECT_EQ(welcome->sheet(), "");
}

TEST_F(PanelsObjectsTest, TheShownSimulatorsAppsAreListedAndAnOvertakenLoadIsDropped) {
    panes->loadApps();
    settle();
    EXPECT_TRUE(panes->apps().isEmpty());  // no simulator shown

    model->shownSimulator.set(shell::aSimulator("A", "iPhone"));
    apps.installed = {{"com.example.old", "Old", "1.0", "", "/a"}};
    panes->loadApps();
    apps.installed = {{"com.example.new", "New", "2.0", "7", "/b"}};
    // The second load starts before the first has been settled; a single entry, from the later
    // list, has to remain.
    panes->loadApps();
    settle();
    ASSERT_EQ(panes->apps().size(), 1);
    EXPECT_EQ(panes->apps().front().toMap().value("label").toString(), "New 2.0 (7) \u00B7 com.example.new");
    // An empty build number keeps its parentheses.
    EXPECT_EQ(SettingsPanes::appLabel("Old", "1.0", "", "com.example.old"),
              "Old 1.0 () \u00B7 com.example.old");
}

TEST_F(PanelsObjectsTest, MenuRequestsAreServedAfterTheDecision) {
    // The stored build equals the launch's 7, so the presenter decides against a welcome. The
    // decision still has to be recorded, or certificate sheets would go on waiting.
    defaults.set("lastSeenBuild", platform::DefaultsValue{std::int64_t{7}});
    auto welcome = presenter();
    EXPECT_EQ(welcome->sheet(), "");
    EXPECT_TRUE(model->isWelcomeDecided.get());

    model->requestWelcome(Sheet::welcome());
    settle();
    EXPECT_EQ(welcome->sheet(), "welcome");
    // The presenter clears the request it has served, so that it is not served twice.
    EXPECT_EQ(model->welcomeRequest.get(), std::nullopt);

    model->requestWelcome(Sheet::welcome());  // the sheet on show: the request is dropped
    settle();
    EXPECT_EQ(model->welcomeRequest.get(), std::nullopt);
    EXPECT_EQ(welcome->sheet(), "welcome");
}

}  // namespace
}  // namespace lumvane::panels
