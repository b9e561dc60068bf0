#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/AutostartLoginItem.h"
#include "model/DesktopPorts.h"
#include "model/ModelCore.h"
#include "model/ServiceCertificates.h"
#include "model/ServiceExecutor.h"
#include "model/ServiceFeeds.h"
#include "model/ServiceModelData.h"

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::shell {

class LumvaneApp;

// Installs the real simulator services into the application's replaceable slots: the driver over
// the selected Xcode (touches off, with one log line, when the device framework lacks what the
// HID connection needs), the listing through the simulator catalog and the accessibility tree
// reader of the simulator framework (the application's tree reader). Every later service that
// start-up installs goes here, in this order. Call once, after "starting" is logged; `app` must
// outlive what is installed.
void installServices(LumvaneApp& app);

// Makes the language the owner stored for the application the language of its texts; without one
// the application follows the system. Call once at launch, before any text is shown: a later
// change of the stored language takes effect at the next launch.
void applyStoredLanguage(const platform::Defaults& defaults);

// The owner's model of the running application, with the adapters it reads the world through.
// Made and destroyed on the main executor. Destroy it after the application's join(), since the
// model's background work uses the adapters, and before the application.
class AppModel {
  public:
    // What the desktop's GUI gives the model.
    struct Platform {
        Clipboard& clipboard;  // borrowed; outlives the model
        // The desktop file the login item copies, e.g. /usr/share/applications/lumvane.desktop; its
        // copy starts this very program.
        std::string installedEntry;
        std::function<void(const std::string& folder)> showFolder;  // opens a folder for the user
    };

    // Makes the model over `app`'s data, feeds, certificates and main executor, which must exist,
    // and hands it to the notification center: notices read whether the stage window is active, and
    // the owner's answers to access notices reach the model (until this goes).
    AppModel(LumvaneApp& app, Platform platform);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    const std::shared_ptr<ModelCore>& core() const { return core_; }

  private:
    ServiceExecutor executor_;
    DesktopNetworkFacts network_;
    ServiceCertificates certificates_;
    ServiceStageFeeds feeds_;
    DesktopKeepAwake keepAwake_;
    AutostartLoginItem loginItem_;
    ServiceAppServices apps_;
    std::shared_ptr<ModelCore> core_;
    core::NotificationCenter& notificationCenter_;
    std::shared_ptr<core::NoticeModel> noticeModel_;  // the center holds it weakly
};

}  // namespace lumvane::shell
