/*
 * Sends touches and keys to one simulator through C functions that are looked up by name in a
 * framework loaded at run time. The opening work runs on the pool: openParts checks that the
 * device is listed, then collects the three parts in a Parts object, which the connection owns
 * from then on. sendTouch and sendKey hand an event straight to a part and, once it is taken, set
 * that part's bit in unflushed_. flush takes the bits and sends a barrier to just those parts. A
 * function that cannot be found is a null pointer here, so each one is tested before it is called.
 */
#include "simulators/DTUHIDConnection.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "base/Log.h"
#include "exec/BlockingPool.h"
#include "platform/simulator/SimulatorClient.h"
#include "platform/simulator/Udid.h"
#include "simulators/ClientLibrary.h"
#include "simulators/CoreSimulator.h"
#include "simulators/FileHelpers.h"
#include "simulators/SimulatorScreen.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr const char* kCoreDevicePath =
    "/Library/Developer/PrivateFrameworks/CoreDevice.framework/Versions/A/CoreDevice";
constexpr auto kOpenLimit = 7s;
constexpr auto kFindLimit = 2s;
constexpr auto kFindPoll = 20ms;

#define LVSIM_NAME(name) #name,
// The list macro applies LVSIM_NAME to each of its entries, which turns them into strings, so this
// vector follows the list without being edited by hand.
const std::vector<std::string> kRequiredSymbols{LVSIM_COREDEVICE_FUNCTIONS(LVSIM_NAME)};
#undef LVSIM_NAME

// The slot is a function-local static, so it is built on first use and, by the language's rules,
// just once even when several threads arrive together.
ClientLibrary::Slot& coreDeviceSlot() {
    static ClientLibrary::Slot slot(kCoreDevicePath);
    return slot;
}

// Gives shared ownership, so a caller that stores the pointer, as Parts does, goes on using that
// library after the slot has been reloaded.
std::shared_ptr<const ClientLibrary> coreDevice() {
    return coreDeviceSlot().get();
}

std::vector<std::string> missingSymbols(const ClientLibrary& framework) {
    std::vector<std::string> missing;
    for (const auto& name : kRequiredSymbols) {
        if (framework.symbol(name.c_str()) == nullptr)
            missing.push_back(name);
    }
    return missing;
}

// Takes the function's type from its C declaration, so a signature change there reaches the
// callers here at compile time. The declaration is named just inside decltype, which does not
// evaluate it, and the address comes from the lookup by name.
#define LVSIM_DEVICE_OPERATION(framework, name) (framework).function<decltype(&::name)>(#name)

std::string upperCase(std::string text) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char above 127 can be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The three parts of the device and the library that made them.
struct DTUHIDConnection::Parts {
    std::shared_ptr<const ClientLibrary> framework;
    lvsim_hid_part* digitizer = nullptr;
    lvsim_hid_part* keyboard = nullptr;
    lvsim_hid_part* button = nullptr;

    explicit Parts(std::shared_ptr<const ClientLibrary> from) : framework(std::move(from)) {}
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    // The destructor body runs before the members are destroyed, so `framework` still holds the
    // library while its release function is called. Parts that openParts never reached are null
    // and are skipped.
    ~Parts() {
        const auto release = LVSIM_DEVICE_OPERATION(*framework, lvsim_hid_part_release);
        for (auto* part : {digitizer, keyboard, button}) {
            if (part != nullptr && release != nullptr)
                release(part);
        }
    }
};

namespace {

using Opened = core::Result<std::unique_ptr<DTUHIDConnection::Parts>, HIDFailure>;

// The opening steps: the device, then its digitizer, keyboard and button, in this order.
Opened openParts(const std::string& udid) {
    if (!DTUHIDConnection::findRemoteDevice(udid))
        return core::Failure(HIDFailure::noScreen);
    // From here on an early return destroys `parts`, which releases whatever was already obtained.
    // If the keyboard fails, for instance, the digitizer is given back.
    auto parts = std::make_unique<DTUHIDConnection::Parts>(coreDevice());
    const auto get = LVSIM_DEVICE_OPERATION(*parts->framework, lvsim_hid_get_implementation);
    if (get == nullptr)
        return core::Failure(HIDFailure::unavailable);
    const std::string device = upperCase(udid);
    for (auto [slot, capability] : {std::pair{&parts->digitizer, int(LVSIM_CAPABILITY_DIGITIZER)},
                                    std::pair{&parts->keyboard, int(LVSIM_CAPABILITY_KEYBOARD)},
                                    std::pair{&parts->button, int(LVSIM_CAPABILITY_BUTTON)}}) {
        *slot = get(device.c_str(), capability);
        if (*slot == nullptr)
            return core::Failure(HIDFailure::unavailable);
    }
    return Opened(std::move(parts));
}

}  // namespace

const std::vector<std::string>& DTUHIDConnection::findMissingCoreDeviceSymbols() {
    // The static keeps the first answer, so the symbols are looked up in whichever library the
    // slot gives at the first call.
    static const std::vector<std::string> missing = missingSymbols(*coreDevice());
    return missing;
}

std::vector<std::string> DTUHIDConnection::findMissingCoreDeviceSymbolsForTest(
    const std::string& platformRoot) {
    // Builds a library object of its own instead of going through the slot, so the library that
    // connections use is left as it is. The root is put directly before an absolute path, so it
    // should not end in a slash.
    return missingSymbols(ClientLibrary(platformRoot + kCoreDevicePath));
}

void DTUHIDConnection::reloadCoreDeviceForTest(const std::string& platformRoot) {
    coreDeviceSlot().reload(platformRoot);
}

// Lists the devices again and again until the UDID turns up or the limit has passed. The deadline
// is tested after a listing, so at least one is made, and a last one can follow the final sleep,
// ending slightly after 2 s. Both sides are compared in upper case, so the case of `udid` does not
// matter.
bool DTUHIDConnection::findRemoteDevice(const std::string& udid) {
    if (!platform::isUuidText(udid))
        return false;
    const auto allDevices = LVSIM_DEVICE_OPERATION(*coreDevice(), lvsim_coredevice_all_devices);
    if (allDevices == nullptr)
        return false;
    const std::string wanted = upperCase(udid);
    const auto deadline = Steady::now() + kFindLimit;
    constexpr size_t kCapacity = 64;
    // Each entry has room for the 36 characters of a UUID text and its terminating zero.
    const auto listed = std::make_unique<char[][37]>(kCapacity);
    while (true) {
        // The count is capped at the capacity, so the loop stays inside the buffer even if the
        // function reports more: 70 would be read as 64.
        const size_t count = std::min(allDevices(listed.get(), kCapacity), kCapacity);
        for (size_t i = 0; i < count; ++i) {
            if (upperCase(listed[i]) == wanted)
                return true;
        }
        if (Steady::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kFindPoll);
    }
}

core::Result<std::shared_ptr<DTUHIDConnection>, HIDFailure> DTUHIDConnection::open(
    core::BlockingPool& blocking, const std::string& udid, ScreenNotes& notes, XcodeLookup& xcode) {
    // Taken before the work is posted, so time spent queueing for a pool thread counts towards the
    // 7 s and towards the logged duration.
    const auto start = Steady::now();
    // Shared with the opening work, which runs on even when the wait gives up; its late result is
    // then released unseen.
    struct Cell {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Opened> result;  // Guarded by mutex.
    };
    auto cell = std::make_shared<Cell>();
    // The lambda captures the cell and the UDID by value, because it may still be running after
    // open() has returned and its `udid` reference is gone.
    blocking.post([cell, udid] {
        auto opened = openParts(udid);
        std::scoped_lock lock(cell->mutex);
        cell->result.emplace(std::move(opened));
        cell->done.notify_all();
    });
    std::unique_lock lock(cell->mutex);
    // The predicate is tested again when the time runs out, so a result that arrives just at the
    // limit is still used. It also covers a result stored before the wait began, and spurious
    // wake-ups.
    if (!cell->done.wait_until(lock, start + kOpenLimit, [&] { return cell->result.has_value(); }))
        return core::Failure(HIDFailure::unavailable);
    // The result is moved out and the cell emptied under the lock, so the parts now belong to this
    // call alone, whichever thread drops the cell last.
    Opened opened = std::move(*cell->result);
    cell->result.reset();
    lock.unlock();
    if (!opened)
        return core::Failure(opened.error());
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    core::log("DTUHID to " + udid + " open in " + formatDecimal(2, seconds) + "s");
    // The constructor is private, which rules out std::make_shared, so the object is created with
    // new here.
    return std::shared_ptr<DTUHIDConnection>(
        new DTUHIDConnection(udid, notes, xcode, std::move(opened).value()));
}

DTUHIDConnection::DTUHIDConnection(std::string udid, ScreenNotes& notes, XcodeLookup& xcode,
                                   std::unique_ptr<Parts> parts)
    : deviceID_(std::move(udid)), notes_(notes), xcode_(xcode), parts_(std::move(parts)) {}

DTUHIDConnection::~DTUHIDConnection() = default;

int DTUHIDConnection::digitizerTarget(int screenNumber) {
    // Screen 2 gives 2 and screen 10 gives 10, while 0, 1, 11 and negative numbers all give 1.
    return (screenNumber >= 2 && screenNumber <= 10) ? screenNumber : 1;
}

core::Status<HIDFailure> DTUHIDConnection::refused() {
    core::log("DTUHID to " + deviceID_ + " did not take an event: the device refused it");
    return core::Failure(HIDFailure::unavailable);
}

core::Status<HIDFailure> DTUHIDConnection::sendTouch(TouchPhase phase, ScreenEdge edge, double across,
                                                     double down) {
    // The screen is asked for anew with each touch, so a change of screen takes effect from the
    // next touch without reopening the connection.
    const int target = digitizerTarget(SimulatorScreen::current(deviceID_, notes_, xcode_).number);
    const auto send = LVSIM_DEVICE_OPERATION(*parts_->framework, lvsim_digitizer_send);
    if (send == nullptr ||
        send(parts_->digitizer, across, down, static_cast<int>(phase), static_cast<int>(edge), target) != 1) {
        return refused();
    }
    // The bit is set after the part has taken the event, so a refused touch asks for no barrier.
    // The lock is taken after the send, which keeps it out of the framework call.
    std::scoped_lock lock(mutex_);
    unflushed_ |= digitizer;
    return core::Done{};
}

core::Status<HIDFailure> DTUHIDConnection::sendKey(HIDKey key, bool isDown) {
    const int state = isDown ? LVSIM_STATE_DOWN : LVSIM_STATE_UP;
    unsigned part = keyboard;
    bool taken = false;
    // Page 7 goes to the keyboard part, which receives just the usage, cut to its low 16 bits.
    // Other pages go to the button part with both page and usage, and `part` changes along with
    // them so that the right bit is set below.
    if (key.page == 7) {
        const auto send = LVSIM_DEVICE_OPERATION(*parts_->framework, lvsim_keyboard_send);
        taken = send != nullptr &&
                send(parts_->keyboard, static_cast<std::uint16_t>(key.usage & 0xFFFF), state) == 1;
    } else {
        part = button;
        const auto send = LVSIM_DEVICE_OPERATION(*parts_->framework, lvsim_button_send_custom);
        taken = send != nullptr && send(parts_->button, static_cast<std::int64_t>(key.page),
                                        static_cast<std::int64_t>(key.usage), state) == 1;
    }
    if (!taken)
        return refused();
    std::scoped_lock lock(mutex_);
    unflushed_ |= part;
    return core::Done{};
}

void DTUHIDConnection::flush() {
    unsigned taken = 0;
    {
        std::scoped_lock lock(mutex_);
        // Reading and clearing in one step under the lock means that a bit set by a later event
        // stays for the next flush. A touch and a page 7 key leave 1 | 2 = 3, so the digitizer and
        // the keyboard get a barrier and the button does not.
        taken = std::exchange(unflushed_, 0u);
    }
    const auto barrier = LVSIM_DEVICE_OPERATION(*parts_->framework, lvsim_hid_send_barrier);
    if (barrier == nullptr)
        return;
    if (taken & digitizer)
        barrier(parts_->digitizer);
    if (taken & keyboard)
        barrier(parts_->keyboard);
    if (taken & button)
        barrier(parts_->button);
}

#undef LVSIM_DEVICE_OPERATION

}  // namespace lumvane::simulators
