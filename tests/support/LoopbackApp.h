#pragma once

#include <memory>

#include "shell/LumvaneApp.h"
#include "support/FailingKeychain.h"
#include "support/FakeNotificationService.h"
#include "support/TempFolder.h"

namespace lumvane::testing {

// An application on loopback with keychains that keep everything in memory and no desktop
// services; its files go to `folder`.
inline shell::LumvaneApp::Services loopbackServices(const TempFolder& folder) {
    shell::LumvaneApp::Services services;
    services.keychains =
        platform::Keychains{std::make_shared<FailingKeychain>(), std::make_shared<FailingKeychain>()};
    services.notifications = std::make_shared<FakeNotificationService>();
    services.defaultsPath = folder.file("defaults.json");
    services.host = "127.0.0.1";
    return services;
}

}  // namespace lumvane::testing
