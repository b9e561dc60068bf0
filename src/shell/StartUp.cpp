#include "shell/StartUp.h"

#include "shell/LumvaneApp.h"

namespace lumvane::shell {

void installServices(LumvaneApp& app) {
    // Input's steps are not installed yet: the driver's input slots give their neutral answers.
    simulators::installXcodeDriver(app.driver(), app.blockingPool(), app.screenNotes(), app.xcode(), nullptr);
    app.lister().install([&app] { return app.catalog().list(app.blockingPool()); });
}

}  // namespace lumvane::shell
