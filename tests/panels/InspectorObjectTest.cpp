// The inspector's object: the details of one access as the access details card reads them.
#include <gtest/gtest.h>

#include "model/ModelFakes.h"
#include "panels/InspectorObject.h"

namespace lumvane::panels {
namespace {

using shell::anAccess;
using shell::aSimulator;

class InspectorObjectTest : public ::testing::Test, protected shell::ModelWorld {
  protected:
    // Must run before details, which reads the model made here. Simulator A is listed by hand so
    // that an access fixed to it can be shown by name.
    void start(std::vector<access::Access> accesses) {
        data = std::make_shared<shell::RegistryData>(access::AccessFile{true, std::move(accesses), {}});
        model = shell::ModelCore::make(services(), data);
        model->listedSimulators.set(std::vector{aSimulator("A", "iPhone 16")});
    }

    // Makes a new inspector for each call, so a change to the model between two calls is seen
    // without waiting for a signal. The callback reports no holder for any video. The number is
    // turned into the same id that the access with that number carries.
    QVariantMap details(int number) const {
        InspectorObject inspector(model, [](const access::VideoHolder&) { return std::nullopt; });
        return inspector.accessDetails(QString::fromStdString(shell::uuidNumber(number).text()),
                                       QDateTime::currentDateTimeUtc());
    }

    std::shared_ptr<shell::RegistryData> data;
    std::shared_ptr<shell::ModelCore> model;
};

TEST_F(InspectorObjectTest, LocalAccessesShowTheSimulatorOnlyWhenFixedAndNeverAnExpiry) {
    // Access 3 is local and fixed to simulator A, access 2 is local and not fixed, and access 1 is
    // an ordinary one.
    auto fixedLocal = shell::aLocalAccess(3);
    fixedLocal.simulatorID = "A";
    start({anAccess(1, "Ana"), shell::aLocalAccess(2), fixedLocal});

    struct Case {
        int number;
        bool showsSimulator, isLocal, showsExpiry;
        const char* simulator;
    };
    // Access 1 is not fixed, so it names the simulator on stage. Access 2 hides that row and
    // leaves its text empty. Access 3 turns the id A into the listed name and system.
    for (const auto& c : std::vector<Case>{
             {1, true, false, true, "Simulator on stage"},
             {2, false, true, false, ""},
             {3, true, true, false, "iPhone 16 · iOS 18.2"},
         }) {
        SCOPED_TRACE(c.number);
        const auto shown = details(c.number);
        EXPECT_EQ(shown["showsSimulator"].toBool(), c.showsSimulator);
        EXPECT_EQ(shown["isLocal"].toBool(), c.isLocal);
        EXPECT_EQ(shown["showsExpiry"].toBool(), c.showsExpiry);
        EXPECT_EQ(shown["simulator"].toString().toStdString(), c.simulator);
    }
    // No access has number 9; an unknown id gives an empty map, not one with blank values.
    EXPECT_TRUE(details(9).isEmpty());
}

TEST_F(InspectorObjectTest, TheLinkCarriesAFingerprintOnlyWhileACertificateIsServed) {
    start({anAccess(1, "Ana")});
    EXPECT_FALSE(details(1)["link"].toString().contains("&cert="));
    certificates.certificate = shell::servedCertificate(false);
    // The fake certificate source and the model's property are set separately, so both are given
    // the same certificate.
    model->certificate.set(certificates.certificate);
    // With endsWith the fingerprint must be complete and the last part of the link.
    EXPECT_TRUE(details(1)["link"].toString().endsWith(
        QString::fromStdString("&cert=" + certificates.certificate->fingerprint)));
}

}  // namespace
}  // namespace lumvane::panels
