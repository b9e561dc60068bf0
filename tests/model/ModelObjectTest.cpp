/*
 * Checks the Qt object that presents the model to the interface: signals, list rows, text ids and
 * value maps. Each test wraps the fixture's model in a ModelObject, changes one side and reads the
 * other. The data is attached while the model is made and the signal handlers run directly, so
 * results can be checked at once without running the executor or an event loop.
 */
#include <gtest/gtest.h>

#include "model/ModelFakes.h"
#include "model/ModelObject.h"

namespace lumvane::shell {
namespace {

class ModelObjectTest : public ::testing::Test, protected ModelWorld {
  protected:
    ModelObjectTest() {
        data->view.isSharing = true;
        data->view.accesses = {anAccess(1, "Ana"), aGuestAccess(2)};
        model = ModelCore::make(services(), data);
    }

    std::shared_ptr<FakeData> data = std::make_shared<FakeData>();
    // Declared after data and created in the constructor's body, when the view is filled; it is
    // released before data and the fakes.
    std::shared_ptr<ModelCore> model;
};

TEST_F(ModelObjectTest, ChangesAreRelayedOnceAndListsFollowTheModel) {
    // Held by pointer so the test can destroy it while the model lives on.
    auto object = std::make_unique<ModelObject>(model);
    int sharing = 0;
    int sheets = 0;
    QObject::connect(object.get(), &ModelObject::isSharingChanged, [&] { ++sharing; });
    QObject::connect(object.get(), &ModelObject::presentedCertificateSheetChanged, [&] { ++sheets; });
    ASSERT_EQ(object->accesses()->count(), 2);
    // The access is stored as "guest"; the row carries the displayed name instead.
    EXPECT_EQ(object->accesses()->get(1).value("name"), "Guest");
    EXPECT_EQ(object->accesses()->get(0).value("id"), QString::fromStdString(uuidNumber(1).text()));

    model->refresh();  // nothing changed: nothing told
    EXPECT_EQ(sharing, 0);
    data->view.isSharing = false;
    model->refresh();
    EXPECT_EQ(sharing, 1);
    EXPECT_FALSE(object->isSharing());
    object->setCertificateSheet("installOnThisMac");
    // The signal comes with the model's change, although the value read back stays empty until the
    // welcome is decided.
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(object->presentedCertificateSheet(), "");  // the welcome has not decided yet
    object->setWelcomeDecided(true);
    EXPECT_EQ(object->presentedCertificateSheet(), "installOnThisMac");

    data->view.accesses.pop_back();
    model->refresh();
    EXPECT_EQ(object->accesses()->count(), 1);

    object.reset();  // the model lives on and tells nobody
    // Both changes would reach the destroyed object if its observers were still installed. Nothing
    // is asserted; the calls only have to run through.
    data->view.isSharing = true;
    model->refresh();
    model->certificateSheet.set(std::nullopt);
}

TEST_F(ModelObjectTest, TheStagePictureIsHandedOverWithoutACopy) {
    ModelObject object(model);
    EXPECT_TRUE(object.stageImage().isNull());
    auto picture = std::make_shared<imaging::Image>(imaging::Image::make(4, 2));
    picture->pixels[0] = 0x30;  // blue of the first pixel
    // The address is noted before the handover, so that comparing it later shows whether the
    // pixels were copied.
    const auto* pixels = picture->pixels.data();
    model->setStageImage(picture);
    // From here the test no longer keeps the pixels alive; the model and the images made from it
    // must.
    picture.reset();

    const QImage shown = object.stageImage();
    EXPECT_EQ(shown.size(), QSize(4, 2));
    // constBits does not detach, so reading the address makes no copy of its own.
    EXPECT_EQ(shown.constBits(), pixels);
    EXPECT_EQ(qBlue(shown.pixel(0, 0)), 0x30);
    model->setStageImage(nullptr);  // the image shown keeps its pixels alive
    EXPECT_EQ(qBlue(shown.pixel(0, 0)), 0x30);
}

TEST_F(ModelObjectTest, TheGridIsStoredAtOnceAndKeptInItsRange) {
    ModelObject object(model);
    int changes = 0;
    QObject::connect(&object, &ModelObject::gridChanged, [&] { ++changes; });
    EXPECT_FALSE(object.showsGrid());
    EXPECT_EQ(object.gridStep(), 8);
    EXPECT_EQ(object.gridColor(), "red");

    object.setShowsGrid(true);
    // Out of range values are moved to the nearest limit: 500 becomes 200 here, and 1 becomes 2 at
    // the end.
    object.setGridStep(500);
    object.setGridColor("blue");
    object.setGridColor("purple");  // no such colour: nothing changes
    // One change each for the visibility, the step and the valid colour.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(object.gridStep(), 200);
    EXPECT_EQ(object.gridColor(), "blue");
    // Read from the defaults without running a job, which shows that the setters store before they
    // return.
    const auto stored = core::readStoredGrid(defaults);
    EXPECT_TRUE(stored.showsGrid);
    EXPECT_EQ(stored.step, 200);
    EXPECT_EQ(stored.color, core::GridColor::blue);
    object.setGridStep(1);
    EXPECT_EQ(object.gridStep(), 2);
}

TEST_F(ModelObjectTest, ActionsTakeIdsAsTextAndTellWhyACreationFailed) {
    ModelObject object(model);
    QString failure;
    QObject::connect(&object, &ModelObject::creationFailed,
                     [&](const QString& message) { failure = message; });
    // A name of blanks only is refused: the returned id is empty and the reason arrives through
    // the signal.
    EXPECT_EQ(object.createAccess("  ", "control", "", 0), "");
    EXPECT_FALSE(failure.isEmpty());

    object.selectAccess(QString::fromStdString(uuidNumber(1).text()));
    EXPECT_EQ(object.selectedAccessID(), QString::fromStdString(uuidNumber(1).text()));
    // Text that does not parse as an id leaves the earlier selection in place rather than clearing
    // it.
    object.selectAccess("not an id");
    EXPECT_EQ(model->selectedAccessID.get(), uuidNumber(1));
    EXPECT_TRUE(object.accessIsOn(QString::fromStdString(uuidNumber(1).text())));
    EXPECT_FALSE(object.accessIsOn("not an id"));
}

TEST_F(ModelObjectTest, TheLineupIsListedRowByRowAndItsPeopleAtEachTick) {
    InEnglish english;
    ModelObject object(model);
    auto ana = aPresence(anAccess(1, "Ana"), "ana-browser");
    ana.lease.since = kNow - std::chrono::minutes(90);
    // The touch is 1500 ms old at kNow, which still counts as touching, and 2000 ms old half a
    // second later, which no longer does.
    ana.lease.lastTouch = kNow - std::chrono::milliseconds(1500);
    const auto phone = aSimulator("A", "iPhone 16");
    FakeChoices choices;
    // The key is built from the same access and lease as the presence; a different lease could
    // miss the entry and leave Ana without a simulator.
    choices.shown = {{holderFor(ana.access, ana.lease), phone}};
    model->lineup.set(StageLineup::make({phone}, {ana}, choices));

    const auto* rows = object.lineup();
    ASSERT_EQ(rows->count(), 7);  // iPhone, its simulator and Ana; iPad and Apple Watch, none booted
    EXPECT_EQ(rows->get(1).value("kind"), "simulator");
    EXPECT_EQ(rows->get(1).value("simulatorID"), "A");
    EXPECT_EQ(rows->get(1).value("connected"), 1);
    EXPECT_EQ(rows->get(2).value("kind"), "person");
    const QString id = rows->get(2).value("accessID").toString();
    EXPECT_EQ(id, QString::fromStdString(uuidNumber(1).text()));

    // The caller passes the time, converted to milliseconds for Qt, so a person's values can be
    // worked out for each tick without changing the rows.
    const auto at = [&](core::WallTime now) {
        return object.lineupPerson(
            id, QDateTime::fromMSecsSinceEpoch(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()));
    };
    EXPECT_EQ(at(kNow).value("isTouching"), true);
    // The lease began 90 minutes before kNow, which is written as 1h 30m.
    EXPECT_EQ(at(kNow).value("deviceAndLength").toString().toStdString(), "Safari \u00b7 1h 30m");
    EXPECT_EQ(at(kNow + std::chrono::milliseconds(500)).value("isTouching"), false);
    // Nobody in the lineup has number 9, so the map comes back empty whatever time is passed.
    EXPECT_TRUE(object.lineupPerson(QString::fromStdString(uuidNumber(9).text()), {}).isEmpty());
}

TEST_F(ModelObjectTest, FiguresWithoutAWatcherCarryTheDashAndTheHostChoice) {
    InEnglish english;
    ModelObject object(model);
    const auto figures = object.stageFigures();
    EXPECT_EQ(figures.value("delay").toString().toStdString(), "\u2014");
    // Figures without a reading are left out of the map entirely, unlike the delay, which is
    // present as a dash.
    EXPECT_FALSE(figures.contains("framesPerSecond"));
    EXPECT_FALSE(figures.contains("qualityName"));
    EXPECT_EQ(figures.value("localIPAddress"), "");  // a choice without an address
    EXPECT_EQ(figures.value("canUseLocalIP"), false);
}

}  // namespace
}  // namespace lumvane::shell
