/* The simulator runtime's client library: the operations of the simulator framework and of the
 * device framework as plain C functions. The library sits at
 *   <platform root>/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator
 *   <platform root>/Library/Developer/PrivateFrameworks/CoreDevice.framework/Versions/A/CoreDevice
 * and is meant to be opened with dlopen and each function looked up by name with dlsym, so that a
 * missing library or a missing function can be met with a neutral answer. It starts the runtime
 * service when that is not running. Every function may be called from any thread. */
#ifndef LUMVANE_PLATFORM_SIMULATOR_CLIENT_H
#define LUMVANE_PLATFORM_SIMULATOR_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lvsim_device lvsim_device;
typedef struct lvsim_surface lvsim_surface;
typedef struct lvsim_hid_part lvsim_hid_part;

/* ---- Devices, screens and their state ---- */

/* The device of that UDID in the default device set of `developer_dir`; NULL when the UDID is not
 * a UUID, no such device exists, or the service cannot be reached. Release it with
 * lvsim_device_release. */
lvsim_device* lvsim_device_find(const char* developer_dir, const char* udid);
void lvsim_device_release(lvsim_device* device);

/* Copies the device's state text ("Booted", "Shutdown") into `state` (NUL-terminated, cut to
 * capacity). 1 when it was read, 0 otherwise. */
int lvsim_device_state(lvsim_device* device, char* state, size_t capacity);
/* The date of the device's last boot in seconds since 1970. 1 when the device has one, 0 otherwise. */
int lvsim_device_last_booted_at(lvsim_device* device, double* seconds_since_1970);

typedef struct lvsim_screen_info {
    uint32_t screen_id;     /* 1 is the main screen */
    uint32_t display_class; /* 0 for screens that show the device's own picture */
    uint32_t width;         /* native pixels, portrait */
    uint32_t height;
    double scale; /* pixels per point */
} lvsim_screen_info;

/* Fills up to `capacity` entries with the booted device's screens in their order; gives how many
 * screens the device has (0 when it is not booted). */
size_t lvsim_device_screens(lvsim_device* device, lvsim_screen_info* screens, size_t capacity);
/* The screen's interface orientation (1 portrait, 2 upside down, 3 and 4 the landscapes).
 * 1 when it was read. */
int lvsim_screen_ui_orientation(lvsim_device* device, uint32_t screen_id, uint32_t* orientation);
/* The state of a named darwin notification of the device, for example
 * "com.apple.backboardd.orientation" (1 portrait, 2 upside down, 3 and 4 the landscapes).
 * 1 when it was read. */
int lvsim_device_darwin_state(lvsim_device* device, const char* name, uint64_t* state);
/* Sends the device a memory warning. 1 when it took it. */
int lvsim_device_simulate_memory_warning(lvsim_device* device);

/* ---- Framebuffer surfaces ---- */

/* The screen's framebuffer; NULL when the device is not booted or has no such screen. Release it
 * with lvsim_surface_release. Its size is the screen's native portrait size in every orientation. */
lvsim_surface* lvsim_screen_framebuffer(lvsim_device* device, uint32_t screen_id);
void lvsim_surface_release(lvsim_surface* surface);
uint32_t lvsim_surface_width(lvsim_surface* surface);
uint32_t lvsim_surface_height(lvsim_surface* surface);
uint32_t lvsim_surface_bytes_per_row(lvsim_surface* surface);
/* 'BGRA' (0x42475241): bytes blue, green, red, alpha. */
uint32_t lvsim_surface_pixel_format(lvsim_surface* surface);
/* The change seed: it moves before and after each picture is written, and only then. */
uint32_t lvsim_surface_seed(lvsim_surface* surface);
/* The newest complete picture, height × bytes-per-row bytes, and a token for the check below. */
const void* lvsim_surface_lock(lvsim_surface* surface, uint64_t* token);
/* 1 when the picture given by lvsim_surface_lock stayed intact while it was read; 0 when the
 * writer reused it meanwhile and the copy must be made again. */
int lvsim_surface_unlock(lvsim_surface* surface, uint64_t token);

/* ---- Screen callbacks ---- */

typedef void (*lvsim_work)(void* argument);
/* Runs `work(argument)` on the caller's queue, once. */
typedef void (*lvsim_executor)(void* queue, lvsim_work work, void* argument);

typedef struct lvsim_screen_callbacks {
    /* A new picture is in the surface. */
    void (*frame)(void* context);
    /* The screen's surface was replaced (the device booted again); the callee takes `surface`. */
    void (*surfaces_changed)(void* context, lvsim_surface* surface);
    /* The screen's properties (its orientation) changed. */
    void (*properties_changed)(void* context);
} lvsim_screen_callbacks;

/* Registers the callbacks of one screen under `registration_uuid`; each call reaches the caller
 * through `executor(queue, ...)`. 1 when registered. */
int lvsim_screen_register_callbacks(lvsim_device* device, uint32_t screen_id, const char* registration_uuid,
                                    lvsim_executor executor, void* queue,
                                    const lvsim_screen_callbacks* callbacks, void* context);
/* Ends the registration: once this returns, no further call is handed to the executor (calls it
 * already holds may still run). */
void lvsim_screen_unregister_callbacks(lvsim_device* device, uint32_t screen_id,
                                       const char* registration_uuid);

/* ---- HID input of the device framework ---- */

/* Fills up to `capacity` UDIDs (36 characters and a NUL each) of the devices that take input now
 * (the booted ones); gives how many there are. */
size_t lvsim_coredevice_all_devices(char (*udids)[37], size_t capacity);

enum { LVSIM_CAPABILITY_DIGITIZER = 0, LVSIM_CAPABILITY_KEYBOARD = 1, LVSIM_CAPABILITY_BUTTON = 2 };
enum { LVSIM_EVENT_START = 0, LVSIM_EVENT_POSITION = 1, LVSIM_EVENT_END = 2 };
enum {
    LVSIM_EDGE_NONE = 0,
    LVSIM_EDGE_TOP = 1,
    LVSIM_EDGE_LEFT = 2,
    LVSIM_EDGE_BOTTOM = 3,
    LVSIM_EDGE_RIGHT = 4
};
enum { LVSIM_STATE_UP = 0, LVSIM_STATE_DOWN = 1 };

/* One input part of a device; NULL when the device does not take input. Release it with
 * lvsim_hid_part_release. */
lvsim_hid_part* lvsim_hid_get_implementation(const char* udid, int capability);
void lvsim_hid_part_release(lvsim_hid_part* part);
/* A finger at (across, down), fractions of the target screen's native portrait size from its top
 * left; `target` 1 is the main screen, 2 to 10 the others. 1 when the device took it. */
int lvsim_digitizer_send(lvsim_hid_part* digitizer, double across, double down, int event_type, int edge,
                         int target);
/* A keyboard usage (HID usage page 7) going up or down. 1 when the device took it. */
int lvsim_keyboard_send(lvsim_hid_part* keyboard, uint16_t usage, int state);
/* A button of any other usage page, for example page 12 usage 48 (power). 1 when the device took it. */
int lvsim_button_send_custom(lvsim_hid_part* button, int64_t usage_page, int64_t usage_code, int state);
/* Returns once every event sent through the part before has taken effect. */
void lvsim_hid_send_barrier(lvsim_hid_part* part);

/* The functions of each framework, for a caller that checks them all at start. */
#define LVSIM_CORESIMULATOR_FUNCTIONS(X)                                                             \
    X(lvsim_device_find)                                                                             \
    X(lvsim_device_release)                                                                          \
    X(lvsim_device_state)                                                                            \
    X(lvsim_device_last_booted_at)                                                                   \
    X(lvsim_device_screens) X(lvsim_screen_ui_orientation) X(lvsim_device_darwin_state)              \
        X(lvsim_device_simulate_memory_warning) X(lvsim_screen_framebuffer) X(lvsim_surface_release) \
            X(lvsim_surface_width) X(lvsim_surface_height) X(lvsim_surface_bytes_per_row)            \
                X(lvsim_surface_pixel_format) X(lvsim_surface_seed) X(lvsim_surface_lock)            \
                    X(lvsim_surface_unlock) X(lvsim_screen_register_callbacks)                       \
                        X(lvsim_screen_unregister_callbacks)
#define LVSIM_COREDEVICE_FUNCTIONS(X) \
    X(lvsim_coredevice_all_devices)   \
    X(lvsim_hid_get_implementation)   \
    X(lvsim_hid_part_release)         \
    X(lvsim_digitizer_send) X(lvsim_keyboard_send) X(lvsim_button_send_custom) X(lvsim_hid_send_barrier)

#ifdef __cplusplus
}
#endif

#endif
