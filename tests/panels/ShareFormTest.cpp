/*
 * Checks the form that makes a link or picks an existing one, both as the plain ShareForm and as
 * the ShareFormObject that signals changes to the views. The form draws on the model for the names
 * taken, the simulators booted and the links each one has, so tests change the model and read the
 * form's answers again. submit() either returns an access, new or existing, or leaves a problem to
 * show. The last test covers the address that shareLink() builds for an access.
 */
#include <gtest/gtest.h>

#include <utility>

#include "model/ModelFakes.h"
#include "panels/ShareForm.h"
#include "panels/ShareFormObject.h"

namespace lumvane::panels {
namespace {

using shell::anAccess;
using shell::aSimulator;

class ShareFormTest : public ::testing::Test, protected shell::ModelWorld {
  protected:
    // Gives the model data that is already loaded and two booted simulators, A and B. A second
    // call replaces both data and model, so a form has to be made again after it.
    void start(std::vector<access::Access> accesses,
               std::uint16_t port = shell::LaunchOptions::kDefaultPort) {
        data = std::make_shared<shell::RegistryData>(access::AccessFile{true, std::move(accesses), {}});
        auto world = services();
        world.port = port;
        model = shell::ModelCore::make(world, data);
        model->listedSimulators.set(std::vector{aSimulator("A", "iPhone 16"), aSimulator("B", "iPad Air")});
    }

    // An access tied to one simulator, which takes up one of that simulator's places.
    static access::Access fixedTo(int number, std::string simulator) {
        auto access = anAccess(number, "Link " + std::to_string(number));
        access.simulatorID = std::move(simulator);
        return access;
    }

    std::shared_ptr<shell::RegistryData> data;
    std::shared_ptr<shell::ModelCore> model;
};

TEST_F(ShareFormTest, TheMainButtonWaitsForAFreeNameAndABootedSimulatorWithRoom) {
    // Sets the limit of five up from both sides: B gets four links and A gets five. The two
    // accesses at the front are tied to neither and only hold names.
    std::vector<access::Access> accesses{anAccess(1, "Ana"), shell::aLocalAccess(2)};
    for (int i = 0; i < 4; ++i)
        accesses.push_back(fixedTo(10 + i, "B"));
    for (int i = 0; i < 5; ++i)
        accesses.push_back(fixedTo(20 + i, "A"));
    start(accesses);
    ShareForm form(*model, 30);

    struct Case {
        const char* name;
        std::optional<std::string> simulator;
        // The two flags give the reason for a refusal; a blank name, a simulator that is not
        // booted and a missing one leave both false.
        bool canSubmit, isTaken, isFull;
    };
    for (const auto& c : std::vector<Case>{
             {"Ben", "B", true, false, false},    // four links: room for a fifth
             {"   ", "B", false, false, false},   // blank
             {" aNA ", "B", false, true, false},  // taken, ignoring case and spaces
             {"this mac", "B", false, true, false},
             {"Ben", "A", false, false, true},   // five links
             {"Ben", "C", false, false, false},  // not booted
             {"Ben", std::nullopt, false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        // One form serves all cases, so each sets both the name and the simulator and nothing
        // carries over.
        form.setName(c.name);
        form.simulatorID = c.simulator;
        EXPECT_EQ(form.canSubmit(), c.canSubmit);
        EXPECT_EQ(form.isNameTaken(), c.isTaken);
        EXPECT_EQ(form.isSimulatorFull(), c.isFull);
    }

    // The same free name on a simulator with room, before the stored data is read: nothing can be
    // made yet.
    const auto unloaded =
        shell::ModelCore::make(services(), shell::ModelCore::Loader([this] { return data; }));
    unloaded->listedSimulators.set(std::vector{aSimulator("B", "iPad Air")});
    ShareForm early(*unloaded, 30);
    early.setName("Ben");
    early.simulatorID = "B";
    EXPECT_FALSE(early.canSubmit());
    executor.runAll();
    // The inputs were not touched again; the arrival of the data alone makes the form ready.
    EXPECT_TRUE(early.canSubmit());

    // In this mode the name and the simulator no longer matter: the last case left the simulator
    // empty, and a chosen access is still enough to submit.
    form.mode = ShareForm::Mode::existing;
    form.existingID.reset();
    EXPECT_FALSE(form.canSubmit());
    form.existingID = shell::uuidNumber(1);
    EXPECT_TRUE(form.canSubmit());
    EXPECT_EQ(form.submit()->name, "Ana");
    EXPECT_EQ(model->accesses.get().size(), accesses.size());  // nothing made
}

// The open form follows what changes meanwhile: the stored data arriving, a simulator booting
// (it is offered and chosen) or shutting down (Create is off), and accesses that agents or pages
// make, which take the name or fill the simulator. Each change tells the views to look again.
TEST_F(ShareFormTest, TheOpenFormFollowsTheModel) {
    data = std::make_shared<shell::RegistryData>(access::AccessFile{true, {anAccess(1, "Ana")}, {}});
    model = shell::ModelCore::make(services(), shell::ModelCore::Loader([this] { return data; }));
    ShareFormObject form(model, 30);
    int changes = 0;
    QObject::connect(&form, &ShareFormObject::changed, [&changes] { ++changes; });
    // Reads the count and sets it back to zero, so each check covers only the signals since the
    // one before.
    const auto changed = [&changes] { return std::exchange(changes, 0) > 0; };
    form.appear();
    form.setName("Ben");
    // Discards the signals of appear() and setName(), which would otherwise satisfy the first
    // check below.
    changed();
    EXPECT_TRUE(form.bootedSimulators().isEmpty());
    EXPECT_FALSE(form.canSubmit());

    // Nothing is stored yet: the access cannot be made until the stored data is read.
    model->listedSimulators.set(std::vector{aSimulator("A", "iPhone 16")});
    EXPECT_TRUE(changed());
    EXPECT_EQ(form.bootedSimulators().size(), 1);
    // The form was opened with nothing to choose, and picks the simulator without a second
    // appear().
    EXPECT_EQ(form.simulatorID(), "A");
    EXPECT_FALSE(form.canSubmit());
    executor.runAll();
    EXPECT_TRUE(changed());
    EXPECT_TRUE(form.canSubmit());

    // The last argument marks the simulator as not booted. It stays in the model's list but is no
    // longer offered.
    const auto shutDown =
        aSimulator("A", "iPhone 16", simulators::SimulatorFamily::iPhone, "iOS 18.2", false);
    model->listedSimulators.set(std::vector{shutDown});
    EXPECT_TRUE(changed());
    EXPECT_FALSE(form.canSubmit());
    EXPECT_TRUE(form.bootedSimulators().isEmpty());
    // The second simulator to boot is chosen as the first was.
    model->listedSimulators.set(std::vector{shutDown, aSimulator("B", "iPad Air")});
    EXPECT_TRUE(changed());
    // A is still listed but shut down, so the choice moves on to B.
    EXPECT_EQ(form.simulatorID(), "B");
    EXPECT_TRUE(form.canSubmit());

    // Plays an access made elsewhere by replacing the model's list, without going through the
    // form. Its name is the one already typed here.
    auto accesses = model->accesses.get();
    accesses.push_back(anAccess(2, "Ben"));
    model->accesses.set(accesses);
    EXPECT_TRUE(changed());
    EXPECT_TRUE(form.isNameTaken());
    EXPECT_FALSE(form.canSubmit());

    // A free name again, so that only the lack of room can keep the button off.
    form.setName("Cy");
    for (int i = 0; i < 5; ++i)
        accesses.push_back(fixedTo(10 + i, "B"));
    model->accesses.set(accesses);
    EXPECT_TRUE(changed());
    EXPECT_TRUE(form.isSimulatorFull());
    EXPECT_FALSE(form.canSubmit());
}

TEST_F(ShareFormTest, OnAppearingItPicksTheFirstOfferedAccessAndTheStageOrFirstBootedSimulator) {
    // The local access comes first in the list but is not offered, so the form has to pass over it
    // to reach Ana.
    start({shell::aLocalAccess(2), anAccess(1, "Ana")});
    ShareForm form(*model, 30);
    EXPECT_EQ(form.existingAccesses().size(), 1u);
    model->stageDeviceID.set("B");
    form.appear();
    EXPECT_EQ(form.existingID, shell::uuidNumber(1));
    // The simulator on the stage wins over A, the first one booted.
    EXPECT_EQ(form.simulatorID, "B");
    model->stageDeviceID.set("C");
    form.appear();
    // C is not among the booted simulators, so the choice falls back to A and replaces the earlier
    // B.
    EXPECT_EQ(form.simulatorID, "A");

    // Only the local access: nothing to offer.
    start({shell::aLocalAccess(2)});
    ShareForm alone(*model, 30);
    alone.appear();
    EXPECT_TRUE(alone.existingAccesses().empty());
    EXPECT_EQ(alone.existingID, std::nullopt);
}

TEST_F(ShareFormTest, ACreationMakesTheAccessAndAFailureKeepsTheInputsUntilTheNameChanges) {
    start({});
    ShareForm form(*model, 7);
    form.appear();
    form.setName("  Ana ");
    form.accessType = access::AccessType::control;
    const auto made = form.submit();
    ASSERT_TRUE(made.has_value());
    // The spaces around the name are dropped before the access is made.
    EXPECT_EQ(made->name, "Ana");
    EXPECT_EQ(made->accessType, access::AccessType::control);
    EXPECT_EQ(made->simulatorID, "A");
    // The 7 given to the form is a number of days: 24 × 7 = 168 hours after the world's fixed
    // time, which allows an exact comparison.
    EXPECT_EQ(made->expiresAt, shell::kNow + std::chrono::hours(24 * 7));
    EXPECT_EQ(model->selectedAccessID.get(), made->id);

    // Makes the fake data fail, so submit() returns nothing and reports the problem instead.
    data->secretsFail = true;
    form.setName("Ben");
    EXPECT_EQ(form.submit(), std::nullopt);
    EXPECT_EQ(form.problem(), "The link could not be made. Try again.");
    EXPECT_EQ(form.name(), "Ben");
    EXPECT_EQ(form.simulatorID, "A");
    form.setName("Bea");
    // The message belongs to the attempt with the old name, so a new name clears it.
    EXPECT_EQ(form.problem(), std::nullopt);
}

TEST_F(ShareFormTest, TheLinkNamesHostPortAndTheServedFingerprint) {
    start({anAccess(1, "Ana"), shell::aLocalAccess(2)}, 8443);
    const auto ana = model->accesses.get()[0];
    const auto local = model->accesses.get()[1];
    network.name.reset();
    network.address.reset();
    model->setUsesLocalIP(false);
    // With neither a name nor an address for the computer, the link falls back to localhost. No
    // certificate is set yet, so the link ends with the token.
    EXPECT_EQ(shareLink(*model, ana), "https://localhost:8443/#token=token-1");
    network.address = "192.168.1.4";
    model->setUsesLocalIP(true);
    EXPECT_EQ(shareLink(*model, ana), "https://192.168.1.4:8443/#token=token-1");
    // The local access keeps localhost even while the others use the address, since it is opened
    // on this computer.
    EXPECT_EQ(shareLink(*model, local), "https://localhost:8443/#token=token-2");

    certificates.certificate = shell::servedCertificate(false);
    model->certificate.set(certificates.certificate);
    // Once the model has a certificate, its fingerprint follows the token.
    EXPECT_EQ(shareLink(*model, ana),
              "https://192.168.1.4:8443/#token=token-1&cert=" + certificates.certificate->fingerprint);
}

}  // namespace
}  // namespace lumvane::panels
