#include "platform/simulator/runtime/SimulatorResources.h"

#include <QtCore/qresource.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initSimulatorResource() {
    Q_INIT_RESOURCE(simulator);
}

namespace lumvane::platform {

void loadSimulatorScenes() {
    initSimulatorResource();
}

}  // namespace lumvane::platform
