// The scripted stand-in for the runtime's client library that the bridge and HID tests load: one
// device whose answers the test sets, and a record of every input call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lvfake_device {
    char udid[37];
    char state[16];
    int hasLastBoot;
    double lastBoot;
    size_t screenCount;
    uint32_t screenIds[4];
    uint32_t displayClasses[4];
    int hasUiOrientation;
    uint32_t uiOrientation;
    int hasDarwinState;
    uint64_t darwinState;
    double listedAfterSeconds;  // the device framework lists the device only after this long
    int failingCapability;      // -1: every part is given
    int refusesEvents;
} lvfake_device;

// Replaces the device and clears the record.
void lvfake_set_device(const lvfake_device* device);
// The calls made since, one per line ("find <udid>", "touch <phase> <edge> <across> <down> <target>",
// "key <usage> <state>", "button <page> <usage> <state>", "barrier <part>").
const char* lvfake_calls(void);

#ifdef __cplusplus
}
#endif
