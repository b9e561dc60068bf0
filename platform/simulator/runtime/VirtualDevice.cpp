/*
 * Boots a simulated device as QML scenes and turns client input into Qt events for them. boot()
 * builds the environment, the apps and then one screen per shape, and the destructor ends the apps
 * before the screens. touch() hands a finger to the scene through deliverTouch(), or to
 * followSystemGesture() when it began at an edge of the main screen. Keys go to the main screen's
 * window unless the device is locked, a state that button() and goHome() change. Signals tell the
 * scenes of changed state, and log() sends JSON records to the sink.
 */
#include "platform/simulator/runtime/VirtualDevice.h"

#include <qpa/qwindowsysteminterface.h>
#include <sys/time.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QQmlContext>
#include <QQmlEngine>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/keyboard/KeyTranslator.h"
#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/runtime/AppHost.h"
#include "platform/simulator/runtime/DeviceEnvironment.h"
#include "platform/simulator/runtime/KeyUsage.h"
#include "platform/system/PlatformRoot.h"

namespace lumvane::platform {
namespace {

// Made at the first touch and then shared by every device of the process. The static initialiser
// registers it with Qt once, and it is never deleted because Qt goes on referring to a registered
// device.
const QPointingDevice* touchDevice() {
    static const QPointingDevice* device = [] {
        auto* made =
            new QPointingDevice(QStringLiteral("lumvane-digitizer"), 1, QInputDevice::DeviceType::TouchScreen,
                                QPointingDevice::PointerType::Finger,
                                QInputDevice::Capability::Position | QInputDevice::Capability::Area, 10, 0);
        QWindowSystemInterface::registerInputDevice(made);
        return made;
    }();
    return device;
}

// Screen 1 is the main screen; any other id gets the external scene.
QUrl sceneFor(std::uint32_t screenId) {
    return QUrl(screenId == 1 ? QStringLiteral("qrc:/lumvane/simulator/DeviceScene.qml")
                              : QStringLiteral("qrc:/lumvane/simulator/ExternalScene.qml"));
}

// The log's time stamp: local time with microseconds and the zone's offset.
std::string logTimestamp() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    // The microseconds are padded to six digits, so 42 µs in a zone one hour east ends the stamp
    // with ".000042+0100".
    std::snprintf(text, sizeof text, "%s.%06ld%s", date, static_cast<long>(now.tv_usec), zone);
    return text;
}

const char* phaseWord(TouchPhase phase) {
    switch (phase) {
        case TouchPhase::Start:
            return "down";
        case TouchPhase::Position:
            return "move";
        case TouchPhase::End:
            return "up";
    }
    // Reached by a value that no case names; it reads as a move.
    return "move";
}

// The runtime root of the platform root this service was started from.
std::string runtimeRoot() {
    // An empty result means no root could be told from the program's own path, and the general
    // platform root is taken instead.
    const std::string root = rootOfProgram(ownProgramPath(), kServiceProgram);
    return (root.empty() ? platformRoot() : root) + std::string(kRuntimeRoot);
}

// The held modifiers as the key translation's modifier-key state.
std::uint32_t layoutModifiers(Qt::KeyboardModifiers held) {
    // Must agree with the Qt flags key() sets: Meta stands for command and Alt for option.
    std::uint32_t state = 0;
    state |= held.testFlag(Qt::MetaModifier) ? keyboard::kModifierCommand : 0;
    state |= held.testFlag(Qt::ShiftModifier) ? keyboard::kModifierShift : 0;
    state |= held.testFlag(Qt::AltModifier) ? keyboard::kModifierOption : 0;
    state |= held.testFlag(Qt::ControlModifier) ? keyboard::kModifierControl : 0;
    return state;
}

}  // namespace

std::unique_ptr<VirtualDevice> VirtualDevice::boot(QQmlEngine& engine, const SimDevice& device,
                                                   const SimDeviceType& type,
                                                   const std::string& surfacePrefix, std::string& error) {
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<VirtualDevice> made(new VirtualDevice(device, type));
    // A child of the engine's root context: the engine can serve several devices, and each one's
    // scenes find their own `device`, `environment` and `apps` by the same names.
    made->context_ = std::make_unique<QQmlContext>(engine.rootContext());
    made->context_->setContextProperty(QStringLiteral("device"), made.get());
    // The scenes see the apps before they load; the apps themselves start once the scene is there.
    const std::string dataPath = DeviceSet::dataPathIn(simulatorDataFolder(), device.udid);
    made->environment_ = std::make_unique<DeviceEnvironment>(dataPath);
    made->context_->setContextProperty(QStringLiteral("environment"), made->environment_.get());
    made->apps_ = std::make_unique<AppHost>(*made, engine, dataPath, runtimeRoot());
    made->context_->setContextProperty(QStringLiteral("apps"), made->apps_.get());
    // Requires at least one shape, with the main screen first: the focus event below and key()
    // both use screens_.front().
    for (const auto& shape : type.screens) {
        // Prefix "sim" and screen 2 give "sim-2".
        const std::string name = surfacePrefix + "-" + std::to_string(shape.id);
        auto screen = DeviceScreen::make(engine, *made->context_, sceneFor(shape.id), shape, name, error);
        // Returning drops the half-built device, whose destructor ends the apps and the screens
        // made so far.
        if (!screen)
            return nullptr;
        made->screens_.push_back(std::move(screen));
    }
    // Keys go to the item that has the focus in the main screen, which needs a window that has it.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(&made->screens_.front()->window(), &focusIn);
    return made;
}

// Sets up just what needs no QML engine; boot() adds the context, environment, apps and screens,
// so an object is usable once boot() has returned it.
VirtualDevice::VirtualDevice(const SimDevice& device, const SimDeviceType& type)
    : udid_(device.udid),
      name_(QString::fromStdString(device.name)),
      family_(QString::fromStdString(type.productFamily)),
      keyboard_(DeviceSet::dataPathIn(simulatorDataFolder(), device.udid), runtimeRoot()) {}

VirtualDevice::~VirtualDevice() {
    // The apps live in the main scene, and the scenes refer to the context: apps, then scenes.
    apps_.reset();
    // Members end in reverse order of declaration, which would take the environment away before
    // the screens whose scenes use it. Clearing the screens here keeps it alive for them.
    screens_.clear();
}

// The device keeps ownership of the screen; null when no screen has the id.
DeviceScreen* VirtualDevice::screen(std::uint32_t id) const {
    for (const auto& screen : screens_) {
        if (screen->id() == id)
            return screen.get();
    }
    return nullptr;
}

std::int32_t VirtualDevice::processId(const QString& app) {
    // Shared by every device of the runtime, as one host's process ids are.
    static std::int32_t next = 1000;
    // For a known app try_emplace leaves the entry alone and the number stays unused, so the
    // counter moves on just for a new entry.
    const auto [entry, made] = processIds_.try_emplace(app, next);
    if (made)
        ++next;
    return entry->second;
}

std::int32_t VirtualDevice::startProcess(const QString& app) {
    // With the entry gone, processId() hands out the next number. The counter never goes back, so
    // if two apps hold 1000 and 1001, restarting the first gives it 1002.
    processIds_.erase(app);
    return processId(app);
}

QString VirtualDevice::pasteboardText() const {
    return QString::fromStdString(pasteboard_.text().value_or(std::string()));
}

void VirtualDevice::setPasteboardText(const QString& text) {
    // The texts before and after are compared as QML reads them, so setting the same text again
    // emits nothing.
    const QString before = pasteboardText();
    pasteboard_.setText(text.toStdString());
    if (pasteboardText() != before)
        emit pasteboardTextChanged();
}

bool VirtualDevice::setPasteboardData(const std::string& type, std::string data) {
    const QString before = pasteboardText();
    // A refusal leaves the pasteboard as it was, so there is no change to signal.
    if (!pasteboard_.setData(type, std::move(data)))
        return false;
    // Data of a type without text also counts when it replaces text: "abc" becomes empty and the
    // scenes are told. One image replacing another leaves the text empty both times and emits
    // nothing.
    if (pasteboardText() != before)
        emit pasteboardTextChanged();
    return true;
}

void VirtualDevice::clearPasteboard() {
    const QString before = pasteboardText();
    pasteboard_.clear();
    // The text is empty after clear(), so it changed exactly when it was not empty before.
    if (!before.isEmpty())
        emit pasteboardTextChanged();
}

std::uint64_t VirtualDevice::backboardOrientation() const {
    // Indexed by the number of left turns: one turn left gives 3, two give 2 (upside down). Relies
    // on rotate() keeping the index from 0 to 3.
    static constexpr std::uint64_t kByTurns[4] = {1, 3, 2, 4};
    return kByTurns[quarterTurns_];
}

std::uint32_t VirtualDevice::interfaceOrientation() const {
    // The same index with the landscapes swapped: one turn left gives 4 here and 3 above.
    static constexpr std::uint32_t kByTurns[4] = {1, 4, 2, 3};
    return kByTurns[quarterTurns_];
}

void VirtualDevice::rotate(Turn turn) {
    // A right turn adds 3, which is one step back modulo 4 without a negative value: from 0 it
    // gives 3, and a left turn from 3 gives 0 again.
    quarterTurns_ = (quarterTurns_ + (turn == Turn::Left ? 1 : 3)) % 4;
    emit quarterTurnsChanged();
}

void VirtualDevice::simulateMemoryWarning() {
    log("SpringBoard", "/System/Library/CoreServices/SpringBoard.app/SpringBoard", "MemoryPressure",
        "Simulated memory warning sent to the running apps");
}

bool VirtualDevice::touch(TouchPhase phase, TouchEdge edge, double across, double down, std::uint32_t target,
                          std::string& error) {
    // Looked up first, so a touch on a missing screen is neither logged nor able to begin a
    // gesture.
    DeviceScreen* shown = screen(target);
    if (shown == nullptr) {
        error = "the device has no screen " + std::to_string(target);
        return false;
    }
    logTouch(phase, across, down, target);
    // The values are placeholders until followSystemGesture() stores the real start for this same
    // event. An edge touch on another screen goes to that screen's scene.
    if (phase == TouchPhase::Start && edge != TouchEdge::None && target == 1)
        systemGesture_.emplace();
    // The gesture holds the touch until its end, so the scene sees neither the press nor the
    // release of it.
    if (systemGesture_) {
        followSystemGesture(phase, across, down);
        return true;
    }
    deliverTouch(*shown, phase, across, down);
    return true;
}

// Uses one fixed point id, so Qt takes successive calls as the same finger and expects a press,
// moves and then a release.
void VirtualDevice::deliverTouch(DeviceScreen& screen, TouchPhase phase, double across, double down) {
    QWindowSystemInterface::TouchPoint point;
    point.id = 1;
    point.state = phase == TouchPhase::Start      ? QEventPoint::State::Pressed
                  : phase == TouchPhase::Position ? QEventPoint::State::Updated
                                                  : QEventPoint::State::Released;
    // The render control's window has a pixel ratio of 1: its native pixels are its points.
    const QPointF position(across * screen.window().width(), down * screen.window().height());
    // Qt takes the position from the centre of the area, hence the half-pixel shift. On a 400 by
    // 800 window, 0.5 across and 0.25 down is the point (200, 200), with an area from 199.5 to
    // 200.5 each way.
    point.area = QRectF(position - QPointF(0.5, 0.5), QSizeF(1, 1));
    point.normalPosition = QPointF(across, down);
    point.pressure = phase == TouchPhase::End ? 0 : 1;
    // Synchronous delivery lets the scene handle the touch before this returns, which keeps
    // touches and keys in the order they were sent.
    QWindowSystemInterface::handleTouchEvent<QWindowSystemInterface::SynchronousDelivery>(
        &screen.window(), touchDevice(), {point});
}

void VirtualDevice::followSystemGesture(TouchPhase phase, double across, double down) {
    // The interface is turned a quarter clockwise per turn inside the portrait screen; its own
    // vertical position is read back from the screen's fractions.
    double interfaceDown = down;
    // After one left turn the bottom of the interface lies along the portrait screen's left side:
    // a touch at 0.05 across is 0.95 down in the interface.
    switch (quarterTurns_) {
        case 1:
            interfaceDown = 1 - across;
            break;
        case 2:
            interfaceDown = 1 - down;
            break;
        case 3:
            interfaceDown = across;
            break;
        default:
            break;
    }
    if (phase == TouchPhase::Start) {
        // The start is kept in interface terms, so the distance measured at the end has the same
        // axis.
        systemGesture_ = SystemGesture{interfaceDown, interfaceDown};
        return;
    }
    systemGesture_->lastDown = interfaceDown;
    if (phase != TouchPhase::End)
        return;
    // A swipe up from the bottom of the interface goes home (and unlocks).
    const bool home = systemGesture_->startDown >= 0.85 && systemGesture_->startDown - interfaceDown >= 0.1;
    // A start at 0.95 and an end at 0.80 is a rise of 0.15 and goes home; an end at 0.90 rises
    // just 0.05 and does nothing. Either way the gesture is cleared, so the next touch can reach
    // the scene.
    systemGesture_.reset();
    if (home)
        goHome();
}

void VirtualDevice::key(std::uint16_t usage, bool down) {
    // Modifiers are recorded and send no event of their own. This comes before the lock check, so
    // one released while the device is locked does not stay held.
    if (const auto modifier = modifierForUsage(usage)) {
        // Indexed by the value of the modifier enum, so the order here must follow the enum's.
        static constexpr Qt::KeyboardModifier kQt[] = {Qt::ControlModifier, Qt::ShiftModifier,
                                                       Qt::AltModifier, Qt::MetaModifier};
        modifiers_.setFlag(kQt[static_cast<int>(*modifier)], down);
        return;
    }
    const auto stroke = keyForUsage(usage, modifiers_.testFlag(Qt::ShiftModifier));
    // Usages without a key, and all other keys while the device is locked, are dropped.
    if (!stroke || locked_)
        return;
    QString text = stroke->text;
    // Keys that type go through the layout the device's preferences name, as the host plans them.
    if (down && !text.isEmpty()) {
        // Asked on the press alone, because press() may change dead-key state; a release keeps the
        // stroke's own text.
        const auto typed = keyboard_.press(usage, layoutModifiers(modifiers_));
        if (!typed)
            return;  // a dead key: the next key types the accent
        // A result that begins with a control character, such as a carriage return, is not used
        // and the stroke's own text stays. An empty result does replace it, and the key then types
        // nothing.
        if (typed->empty() || typed->front() >= u' ')
            text = QString::fromUtf16(typed->data(), static_cast<qsizetype>(typed->size()));
    }
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, stroke->key, modifiers_, text);
    // Goes to the main screen whichever screen is lit; sendEvent() returns after the event is
    // handled, so it can live on the stack.
    QCoreApplication::sendEvent(&screens_.front()->window(), &event);
}

void VirtualDevice::button(std::uint32_t page, std::uint32_t usage, bool down) {
    constexpr std::uint32_t kConsumerPage = 0x0C;
    // Buttons act when pressed; the release does nothing.
    if (page != kConsumerPage || !down)
        return;
    // Locking a locked device changes nothing and emits nothing.
    if (usage == 0x30 && !locked_) {
        locked_ = true;
        emit lockedChanged();
    } else if (usage == 0x40) {
        goHome();
    }
}

void VirtualDevice::goHome() {
    // Unlocks before asking for home, so whoever handles homeRequested already reads `locked` as
    // false.
    if (locked_) {
        locked_ = false;
        emit lockedChanged();
    }
    emit homeRequested();
}

void VirtualDevice::logTouch(TouchPhase phase, double across, double down, std::uint32_t target) {
    // The token rises at the start of a touch, so its down, move and up records share one number:
    // 0x1 for the first touch, 0x2 for the next.
    if (phase == TouchPhase::Start)
        ++touchToken_;
    char message[160];
    // snprintf cuts a message that would not fit and never writes past the buffer.
    std::snprintf(message, sizeof message, "Digitizer token: 0x%llx; %s; location (%.4f, %.4f) on display %u",
                  static_cast<unsigned long long>(touchToken_), phaseWord(phase), across, down, target);
    log("backboardd", "/usr/libexec/backboardd", "TouchEvents", message);
}

void VirtualDevice::log(const std::string& process, const std::string& imagePath, const std::string& category,
                        const std::string& message, const char* messageType) {
    // Without a sink the record is not even built.
    if (!logSink_)
        return;
    // The ordered type writes the fields in the order given here, where plain json would sort them
    // by name.
    nlohmann::ordered_json record = {{"timestamp", logTimestamp()},  {"messageType", messageType},
                                     {"category", category},         {"eventMessage", message},
                                     {"process", process},           {"processImagePath", imagePath},
                                     {"senderImagePath", imagePath}, {"subsystem", "com.lumvane.simulator"}};
    if (category.empty())
        record.erase("category");
    // dump() without an indent gives one line, with line breaks in the message escaped. It throws
    // on text that is not UTF-8, so the fields must be valid UTF-8.
    logSink_(record.dump());
}

}  // namespace lumvane::platform
