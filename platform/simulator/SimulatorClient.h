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

/* The device's data folder and the root folder of the system it runs, as paths, copied into `path`
 * (NUL-terminated, cut to capacity). 1 when read. */
int lvsim_device_data_path(lvsim_device* device, char* path, size_t capacity);
int lvsim_device_runtime_root(lvsim_device* device, char* path, size_t capacity);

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

/* Writes the screen's newest picture to `path` as the simulator tool's "io <udid> screenshot
 * --type=png" does: a PNG turned as the interface shows it, complete or not at all (written under a
 * fresh name beside `path`, mode 0600, then renamed over it). The picture is encoded on the
 * caller's thread straight from the framebuffer; no process is started. The framebuffer stays
 * mapped for later shots until a shot finds its device shut down or booted again. 1 when written;
 * 0 when the device is not booted, has no such screen, or the file cannot be written. */
int lvsim_screen_write_png(lvsim_device* device, uint32_t screen_id, const char* path);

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

/* ---- Accessibility ----
 *
 * Two halves, as on the platform they stand in for. The device answers accessibility requests
 * asynchronously and names itself with a translation token. The translator (the accessibility
 * translation framework, whose library is this one too) presents the app in front as elements
 * whose attributes are asked by name; every request it must put to a device it hands, with the
 * device's token, to the bridge its user installed, which forwards it to the device of that token
 * and gives back the device's response (or the empty response when none came in time). The
 * tree is asked of the device once, by the app's translation; every element's attributes are then
 * answered from that one reading. Each translator object you are given is yours to release (an
 * element's translation excepted); any of them may be used on any thread, one thread at a time. */

typedef struct lvsim_ax_request lvsim_ax_request;
typedef struct lvsim_ax_response lvsim_ax_response;
typedef struct lvsim_ax_translator lvsim_ax_translator;
typedef struct lvsim_ax_translation lvsim_ax_translation;
typedef struct lvsim_ax_element lvsim_ax_element;
typedef struct lvsim_ax_attributes lvsim_ax_attributes;

/* The device's accessibility translation token, copied into `token`. 1 when read. */
int lvsim_device_accessibility_token(lvsim_device* device, char* token, size_t capacity);
/* Sends `request` (borrowed; copied) to the device. Its response comes once, later, through
 * `executor(queue, ...)` as `completion(context, response)`; the callee takes the response, which is
 * the empty response when the device could not answer. 1 when sent; 0 (and no completion) when the
 * device or the request is missing. */
int lvsim_device_send_accessibility_request_async(
    lvsim_device* device, const lvsim_ax_request* request, lvsim_executor executor, void* queue,
    void (*completion)(void* context, lvsim_ax_response* response), void* context);

/* A response without an answer. */
lvsim_ax_response* lvsim_ax_response_empty(void);
void lvsim_ax_response_release(lvsim_ax_response* response);

/* The bridge: forwards `request` (borrowed) to the device of `token` and gives its response (the
 * translator takes it), or NULL for the empty response. */
typedef lvsim_ax_response* (*lvsim_ax_bridge)(void* context, const char* token, lvsim_ax_request* request);

/* The process's one translator; never NULL and never released. */
lvsim_ax_translator* lvsim_ax_translator_shared(void);
/* Installs the bridge that carries the translator's requests, with `context` passed to each call. */
void lvsim_ax_translator_set_bridge_token_delegate(lvsim_ax_translator* translator, lvsim_ax_bridge bridge,
                                                   void* context);
/* Whether the translator names devices by token; requests go out only while it does. */
void lvsim_ax_translator_set_supports_delegate_tokens(lvsim_ax_translator* translator, int supports);
/* The translation of the app in front of display `display_id` (0: the main screen) of the device
 * of `token`: one request through the bridge, whose answer holds the app's whole tree. NULL when
 * no bridge is installed, the response is empty or the display shows no app. */
lvsim_ax_translation* lvsim_ax_translator_frontmost_application(lvsim_ax_translator* translator,
                                                                uint32_t display_id, const char* token);
/* The element of a translation (a new reference). */
lvsim_ax_element* lvsim_ax_translator_platform_element(lvsim_ax_translator* translator,
                                                       const lvsim_ax_translation* translation);

void lvsim_ax_translation_release(lvsim_ax_translation* translation);
/* The translation's process id and object id. 1 when it has them. */
int lvsim_ax_translation_pid(const lvsim_ax_translation* translation, int32_t* pid);
int lvsim_ax_translation_object_id(const lvsim_ax_translation* translation, uint64_t* object_id);
/* The token the translation's requests carry, copied into `token`; 1 when it has one. */
int lvsim_ax_translation_bridge_token(const lvsim_ax_translation* translation, char* token, size_t capacity);
void lvsim_ax_translation_set_bridge_token(lvsim_ax_translation* translation, const char* token);

void lvsim_ax_element_release(lvsim_ax_element* element);
/* The element's translation, borrowed: it lives as long as the element. */
lvsim_ax_translation* lvsim_ax_element_translation(lvsim_ax_element* element);
/* The values of the named attributes, all at once: of the app element "AXDescription", "AXFrame",
 * "AXChildren"; of the others also "AXRole", "AXSubrole", "AXValue", "AXIdentifier", "AXEnabled".
 * Names the element does not have are absent. Never NULL for an element. */
lvsim_ax_attributes* lvsim_ax_element_multiple_attributes(lvsim_ax_element* element, const char* const* names,
                                                          size_t count);
/* One attribute, for example "AXFocusedUIElement" of the app element (an element, or absent). */
lvsim_ax_attributes* lvsim_ax_element_attribute_value(lvsim_ax_element* element, const char* name);

enum {
    LVSIM_AX_ABSENT = 0,
    LVSIM_AX_STRING = 1,   /* `string` */
    LVSIM_AX_NUMBER = 2,   /* `number`; booleans are 0 or 1 */
    LVSIM_AX_RECT = 3,     /* `rect`: screen points */
    LVSIM_AX_ELEMENTS = 4, /* a list of `count` elements: lvsim_ax_attributes_element */
    LVSIM_AX_ELEMENT = 5   /* one element: lvsim_ax_attributes_element with index 0 */
};
typedef struct lvsim_ax_rect {
    double x, y, width, height;
} lvsim_ax_rect;
typedef struct lvsim_ax_value {
    int kind;
    const char* string; /* valid while the attributes live */
    double number;
    lvsim_ax_rect rect;
    size_t count;
} lvsim_ax_value;
/* The value of one attribute asked for; its kind is LVSIM_AX_ABSENT when it has none. */
void lvsim_ax_attributes_value(const lvsim_ax_attributes* attributes, const char* name,
                               lvsim_ax_value* value);
/* An element of an element attribute (a new reference), or NULL. */
lvsim_ax_element* lvsim_ax_attributes_element(const lvsim_ax_attributes* attributes, const char* name,
                                              size_t index);
void lvsim_ax_attributes_release(lvsim_ax_attributes* attributes);

/* The functions of each framework, for a caller that checks them all at start. */
// clang-format off
#define LVSIM_CORESIMULATOR_FUNCTIONS(X)    \
    X(lvsim_device_find)                    \
    X(lvsim_device_release)                 \
    X(lvsim_device_state)                   \
    X(lvsim_device_last_booted_at)          \
    X(lvsim_device_screens)                 \
    X(lvsim_screen_ui_orientation)          \
    X(lvsim_device_darwin_state)            \
    X(lvsim_device_simulate_memory_warning) \
    X(lvsim_device_data_path)               \
    X(lvsim_device_runtime_root)            \
    X(lvsim_screen_framebuffer)             \
    X(lvsim_surface_release)                \
    X(lvsim_surface_width)                  \
    X(lvsim_surface_height)                 \
    X(lvsim_surface_bytes_per_row)          \
    X(lvsim_surface_pixel_format)           \
    X(lvsim_surface_seed)                   \
    X(lvsim_surface_lock)                   \
    X(lvsim_surface_unlock)                 \
    X(lvsim_screen_write_png)               \
    X(lvsim_screen_register_callbacks)      \
    X(lvsim_screen_unregister_callbacks)
#define LVSIM_COREDEVICE_FUNCTIONS(X) \
    X(lvsim_coredevice_all_devices)   \
    X(lvsim_hid_get_implementation)   \
    X(lvsim_hid_part_release)         \
    X(lvsim_digitizer_send)           \
    X(lvsim_keyboard_send)            \
    X(lvsim_button_send_custom)       \
    X(lvsim_hid_send_barrier)

#define LVSIM_ACCESSIBILITY_FUNCTIONS(X)                \
    X(lvsim_device_accessibility_token)                 \
    X(lvsim_device_send_accessibility_request_async)    \
    X(lvsim_ax_response_empty)                          \
    X(lvsim_ax_response_release)                        \
    X(lvsim_ax_translator_shared)                       \
    X(lvsim_ax_translator_set_bridge_token_delegate)    \
    X(lvsim_ax_translator_set_supports_delegate_tokens) \
    X(lvsim_ax_translator_frontmost_application)        \
    X(lvsim_ax_translator_platform_element)             \
    X(lvsim_ax_translation_release)                     \
    X(lvsim_ax_translation_pid)                         \
    X(lvsim_ax_translation_object_id)                   \
    X(lvsim_ax_translation_bridge_token)                \
    X(lvsim_ax_translation_set_bridge_token)            \
    X(lvsim_ax_element_release)                         \
    X(lvsim_ax_element_translation)                     \
    X(lvsim_ax_element_multiple_attributes)             \
    X(lvsim_ax_element_attribute_value)                 \
    X(lvsim_ax_attributes_value)                        \
    X(lvsim_ax_attributes_element)                      \
    X(lvsim_ax_attributes_release)
// clang-format on

#ifdef __cplusplus
}
#endif

#endif
