/*
 * Runs the model's actions on accesses, the stage and the main window against fake services. An
 * action goes through the model to the registry data, and its effects are read back from the
 * model's published values, the captured log, the stored defaults and the list of feed choices.
 * Most tests build the model with makeModel, then change state and compare. Changes made directly
 * in the registry need a refresh before the model shows them, while the model's own actions
 * publish at once.
 */
#include <gtest/gtest.h>

#include "model/ModelFakes.h"
#include "model/StoredPreferences.h"

namespace lumvane::shell {
namespace {

using access::AccessCreationError;
using access::AccessType;
using std::chrono::seconds;

class ModelActionsTest : public ::testing::Test, protected ModelWorld {
  protected:
    // A model over a registry holding `accesses`, with two booted simulators listed.
    std::shared_ptr<ModelCore> makeModel(std::vector<access::Access> accesses = {}) {
        // Kept in the fixture as well as in the model, so that a test can reach the registry or
        // make secrets fail. Each call replaces it with fresh data.
        data = std::make_shared<RegistryData>(access::AccessFile{true, std::move(accesses), {}});
        auto model = ModelCore::make(services(), data);
        model->listedSimulators.set(std::vector{aSimulator("A", "iPhone 16"), aSimulator("B", "iPad Air")});
        return model;
    }

    // Takes the access by value, so the caller's copy keeps its own simulator.
    static access::Access fixedTo(access::Access access, std::string simulatorID) {
        access.simulatorID = std::move(simulatorID);
        return access;
    }

    std::shared_ptr<RegistryData> data;
    CapturedLog log;
};

TEST_F(ModelActionsTest, NamesAreTrimmedAndTakenInAnyLetterCase) {
    const auto model = makeModel({anAccess(1, "Ana")});
    struct Case {
        std::string name;
        bool canCreate;
        std::optional<AccessCreationError> error;
    };
    // The rows share one model and must run in this order: the fifth creates Bea, which is why the
    // sixth finds the name taken.
    const Case cases[] = {
        {"   ", false, AccessCreationError::emptyName},
        {"\n\t", false, AccessCreationError::emptyName},
        {"ANA", false, AccessCreationError::nameTaken},
        {"  ana \n", false, AccessCreationError::nameTaken},
        {"  Bea  ", true, std::nullopt},
        {"bea", false, AccessCreationError::nameTaken},  // the one just created
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked before the creation, so the answer that enables the button and the outcome of
        // creating are checked against the same state.
        EXPECT_EQ(model->canCreateAccess(c.name, "A"), c.canCreate);
        const auto created = model->createAccess(c.name, AccessType::control, "A", 0);
        if (c.error) {
            ASSERT_FALSE(created);
            EXPECT_EQ(created.error(), *c.error);
        } else {
            ASSERT_TRUE(created);
            EXPECT_EQ(created->name, "Bea");
            // A new access becomes the selected one without a separate call.
            EXPECT_EQ(model->selectedAccessID.get(), created->id);
            EXPECT_EQ(model->accesses.get().back().name, "Bea");  // refreshed at once
        }
    }
    // Five of the six attempts are refused, and none of them leaves a line in the log.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"access created for Bea"});
}

TEST_F(ModelActionsTest, TheSixthLinkOfASimulatorIsRefusedWhileGuestsLocalsAndFreeOnesDoNotCount) {
    // None of these four takes up a place on A: two are local, one is a guest's and one is not
    // tied to a simulator.
    std::vector<access::Access> accesses{aLocalAccess(10), fixedTo(aLocalAccess(11), "A"),
                                         fixedTo(aGuestAccess(12), "A"), anAccess(13, "free")};
    // Four places on A are used here. The fifth link fills the last one, and the sixth is refused.
    for (int number = 1; number <= 4; ++number)
        accesses.push_back(fixedTo(anAccess(number, "fixed " + std::to_string(number)), "A"));
    const auto model = makeModel(accesses);

    EXPECT_TRUE(model->canCreateAccess("fifth", "A"));
    ASSERT_TRUE(model->createAccess("fifth", AccessType::viewOnly, "A", 0));
    EXPECT_FALSE(model->canCreateAccess("sixth", "A"));
    const auto refused = model->createAccess("sixth", AccessType::viewOnly, "A", 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AccessCreationError::simulatorFull);
    // Another simulator and no simulator at all are not limited by A's links.
    EXPECT_TRUE(model->canCreateAccess("sixth", "B"));
    // Creating without a simulator is allowed here, although canCreateAccess refuses the same
    // choice just below; the two calls differ on purpose of use, not on the limit.
    EXPECT_TRUE(model->createAccess("sixth", AccessType::viewOnly, std::nullopt, 0));
    // The share popover creates only on a booted simulator.
    EXPECT_FALSE(model->canCreateAccess("seventh", std::nullopt));
    EXPECT_FALSE(model->canCreateAccess("seventh", "missing"));
}

TEST_F(ModelActionsTest, ExpiryChoicesCountWholeDaysFromNow) {
    const auto model = makeModel();
    const auto never = model->createAccess("never", AccessType::viewOnly, std::nullopt, 0);
    // Seven days are 7 × 86,400 = 604,800 seconds from now, while zero days mean no expiry at all.
    const auto week = model->createAccess("week", AccessType::viewOnly, std::nullopt, 7);
    ASSERT_TRUE(never && week);
    EXPECT_EQ(never->expiresAt, std::nullopt);
    EXPECT_EQ(week->expiresAt, kNow + seconds(604'800));

    // Renewing replaces the expiry and counts from now. The access without one gets a day, and the
    // week's expiry is removed by the zero.
    model->renewAccess(never->id, 1);
    model->renewAccess(week->id, 0);
    EXPECT_EQ(model->accesses.get()[0].expiresAt, kNow + seconds(86'400));
    EXPECT_EQ(model->accesses.get()[1].expiresAt, std::nullopt);
}

TEST_F(ModelActionsTest, WithoutDataNothingChangesAndCreationFindsNoSecret) {
    // The loader yields no data, so the model has no registry to act on. Creating must still
    // return an error rather than fail in some other way.
    const auto model = ModelCore::make(services(), ModelCore::Loader([] { return nullptr; }));
    EXPECT_FALSE(model->canCreateAccess("Ana", std::nullopt));
    const auto created = model->createAccess("Ana", AccessType::viewOnly, std::nullopt, 0);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), AccessCreationError::noSecret);
    model->setPaused(uuidNumber(1), true);
    model->removeAccess(uuidNumber(1));
    // Nothing is logged either, unlike a model with data, which logs a "?" for an id it does not
    // know.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ModelActionsTest, NoSecretFailsTheCreation) {
    const auto model = makeModel();
    data->secretsFail = true;
    const auto created = model->createAccess("Ana", AccessType::viewOnly, std::nullopt, 0);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), AccessCreationError::noSecret);
    // The failed creation must not leave a half-made access in the list.
    EXPECT_TRUE(model->accesses.get().empty());
}

TEST_F(ModelActionsTest, PausingAndResumingFollowTheSwitchAndLogByName) {
    const auto model = makeModel({anAccess(1, "Ana")});
    EXPECT_TRUE(model->accessIsOn(uuidNumber(1)));
    // An id that is not in the list counts as off.
    EXPECT_FALSE(model->accessIsOn(uuidNumber(9)));
    model->setPaused(uuidNumber(1), true);
    EXPECT_FALSE(model->accessIsOn(uuidNumber(1)));
    model->setPaused(uuidNumber(1), false);
    model->setPaused(uuidNumber(9), true);
    // The access passed in is a separately built value with the same id, yet the listed one
    // changes.
    model->setAccessType(anAccess(1, "Ana"), AccessType::control);
    EXPECT_EQ(model->accesses.get()[0].accessType, AccessType::control);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"access Ana is paused", "access Ana is on again",
                                                     "access ? is paused", "access Ana is now control"}));
}

TEST_F(ModelActionsTest, RemovingTheSelectedAccessClearsTheSelectionAndOnlyIt) {
    const auto model = makeModel({anAccess(1, "Ana"), anAccess(2, "Bea")});
    model->selectAccess(uuidNumber(1));
    model->removeAccess(uuidNumber(2));
    // Removing another access must leave the selection alone; only removing the selected one
    // clears it.
    EXPECT_EQ(model->selectedAccessID.get(), uuidNumber(1));
    model->removeAccess(uuidNumber(1));
    EXPECT_EQ(model->selectedAccessID.get(), std::nullopt);
    EXPECT_TRUE(model->accesses.get().empty());
}

TEST_F(ModelActionsTest, SelectingMovesTheStageOnlyToAnotherSimulator) {
    const auto model = makeModel({fixedTo(anAccess(1, "Ana"), "A"), anAccess(2, "free")});
    model->showsPanel.set(false);
    // A picture is put on the stage so that the test can see whether a selection clears it.
    model->setStageImage(std::make_shared<const imaging::Image>(imaging::Image::make(2, 2)));
    // Set directly, which skips the work of choosing a device: no feed is told and no default is
    // stored.
    model->stageDeviceID.set("A");

    model->selectAccess(uuidNumber(1));  // already the stage device
    EXPECT_TRUE(model->showsPanel.get());
    EXPECT_TRUE(feeds.choices.empty());
    EXPECT_EQ(defaults.string("stageDevice"), std::nullopt);
    EXPECT_TRUE(model->hasStageImage.get());

    model->selectAccess(uuidNumber(2));  // follows the stage: no move
    model->selectAccess(uuidNumber(9));  // unknown: still selected
    EXPECT_EQ(model->selectedAccessID.get(), uuidNumber(9));
    EXPECT_TRUE(feeds.choices.empty());

    model->stageDeviceID.set("B");
    // The stage shows B and this access is tied to A, so the stage has to move. The feed is told,
    // the choice is stored for later and the old device's picture is dropped.
    model->selectAccess(uuidNumber(1));
    EXPECT_EQ(feeds.choices, std::vector<std::string>{"A"});
    EXPECT_EQ(defaults.string("stageDevice"), "A");
    EXPECT_FALSE(model->hasStageImage.get());
}

TEST_F(ModelActionsTest, StageDeviceChoiceIgnoresNoneAndTheCurrentOne) {
    const auto model = makeModel();
    model->stageDeviceID.set("A");
    // Having no device to choose is not a request to clear the stage, so the current one stays.
    model->selectStageDevice(std::nullopt);
    model->selectStageDevice("A");
    EXPECT_TRUE(feeds.choices.empty());
    model->selectStageDevice("B");
    EXPECT_EQ(feeds.choices, std::vector<std::string>{"B"});
    EXPECT_EQ(defaults.string("stageDevice"), "B");
}

TEST_F(ModelActionsTest, NoticeAnswersRenewOnlyExpiredAccesses) {
    struct Case {
        const char* what;
        std::optional<core::MacNotice::Action> action;
        int accessNumber;
        bool isRenewed;
        std::optional<access::Uuid> selected;
    };
    // A renewal needs both the renew answer and an expired access; the other answers just show the
    // access. For a removed access nothing is selected, unlike selectAccess, which accepts an
    // unknown id.
    const Case cases[] = {
        {"renew, expired", core::MacNotice::Action::renew, 1, true, uuidNumber(1)},
        {"renew, not expired", core::MacNotice::Action::renew, 2, false, uuidNumber(2)},
        {"open accesses, expired", core::MacNotice::Action::openAccesses, 1, false, uuidNumber(1)},
        {"a click, expired", std::nullopt, 1, false, uuidNumber(1)},
        {"renew, removed", core::MacNotice::Action::renew, 9, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto expired = anAccess(1, "Ana");
        // An expiry equal to the current time already counts as expired.
        expired.expiresAt = kNow;
        auto valid = anAccess(2, "Bea");
        valid.expiresAt = kNow + seconds(60);
        const auto model = makeModel({expired, valid});
        int opened = 0;
        model->setOpenMainWindow([&] { ++opened; });
        model->showsPanel.set(false);
        model->selectedAccessID.set(std::nullopt);
        // The length of a renewal comes from this stored default, and seven days give the 604,800
        // seconds compared below.
        defaults.set("defaultExpiryDays", platform::DefaultsValue{std::int64_t{7}});

        model->answerNotice(c.action, uuidNumber(c.accessNumber));
        // The window is opened once for each answer, even when the access no longer exists.
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(model->showsPanel.get());
        EXPECT_EQ(model->selectedAccessID.get(), c.selected);
        const bool renewed = model->accesses.get()[0].expiresAt == kNow + seconds(604'800);
        EXPECT_EQ(renewed, c.isRenewed);
    }
    // The log runs across all five cases, so a single line shows that just one of them renewed
    // anything.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"access Ana renewed from its notification"});
}

TEST_F(ModelActionsTest, SharePopoverAndWelcomeOpenTheWindowOnce) {
    const auto model = makeModel();
    model->isSharePresented.set(false);
    // The change is made behind the model's back, so the refresh below is needed for the model to
    // notice it.
    data->registry().setSharing(false);
    model->refresh();
    model->showsPanel.set(false);
    model->showSharePopover();  // sharing off: nothing at all
    EXPECT_FALSE(model->isMainWindowAsked);
    EXPECT_FALSE(model->showsPanel.get());

    // No way to open the window has been set yet, so the request is remembered in
    // isMainWindowAsked.
    model->requestWelcome(WelcomeGate::Sheet::welcome());
    EXPECT_TRUE(model->isMainWindowAsked);
    EXPECT_EQ(model->welcomeRequest.get(), WelcomeGate::Sheet::welcome());
    int opened = 0;
    // Setting the opener answers the waiting request at once, which is why the count is already
    // one.
    model->setOpenMainWindow([&] { ++opened; });
    EXPECT_EQ(opened, 1);

    data->registry().setSharing(true);
    model->refresh();
    model->showSharePopover();
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(model->showsPanel.get());
    EXPECT_TRUE(model->isSharePresented.get());
    // A sheet and the share popover are not shown together: asking for the sheet closes the
    // popover and opens the window again.
    model->requestWelcome(WelcomeGate::Sheet::whatsNew(7));
    EXPECT_FALSE(model->isSharePresented.get());
    EXPECT_EQ(opened, 3);
}

}  // namespace
}  // namespace lumvane::shell
