#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/DesktopApp.h"
#include "model/LaunchOptions.h"
#include "platform/system/Folders.h"
#include "shell/SingleInstance.h"
#include "texts/ShellTexts.h"

int main(int argc, char** argv) {
    using namespace lumvane;
    shell::DesktopApp::prepareProcess();
    QApplication application(argc, argv);
    shell::DesktopApp::prepareApplication();
    // A second launch for the same configuration folder brings the running one forward instead.
    shell::SingleInstance instance(QString::fromStdString(platform::configFolder()),
                                   QString::fromStdString(platform::runtimeFolder()));
    if (const auto& refusal = instance.refusal()) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    if (!instance.isFirst()) {
        std::printf("%s\n", texts::shell_msg_lumvane_already_running().text().c_str());
        return 0;
    }
    const auto& options = shell::LaunchOptions::current();
    shell::DesktopApp desktop({[&options] { return shell::LumvaneApp::standardServices(options); },
                               std::vector<std::string>(argv + 1, argv + argc), options.everyWelcomeScreen});
    QObject::connect(&instance, &shell::SingleInstance::raiseRequested,
                     [&desktop] { desktop.raiseMainWindow(); });
    if (!desktop.run()) {
        // The keychain still holds a write that never ends: waiting for it would keep the process
        // forever, and what it held is lost either way. The kernel lets go of the instance lock.
        std::fflush(stdout);
        std::_Exit(0);
    }
    return 0;
}
