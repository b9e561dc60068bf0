#pragma once

namespace lumvane::shell {

class LumvaneApp;

// Installs the real simulator services into the application's replaceable slots: the driver over
// the selected Xcode (touches off, with one log line, when the device framework lacks what the
// HID connection needs) and the listing through the simulator catalog. Every later service that
// start-up installs goes here, in this order. Call once, after "starting" is logged; `app` must
// outlive what is installed.
void installServices(LumvaneApp& app);

}  // namespace lumvane::shell
