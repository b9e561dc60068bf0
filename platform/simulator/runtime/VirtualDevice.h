#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard/DeviceKeyboard.h"
#include "platform/simulator/DeviceInput.h"
#include "platform/simulator/DeviceSet.h"
#include "platform/simulator/PasteboardContents.h"
#include "platform/simulator/runtime/DeviceScreen.h"

class QQmlContext;
class QQmlEngine;
class QPointingDevice;

namespace lumvane::platform {

class AppHost;
class DeviceEnvironment;

// A booted device: its screens, orientation, lock, pasteboard, and the input that reaches it.
// QML scenes see it as the context property `device`. Thread rule: GUI thread only.
class VirtualDevice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(int quarterTurns READ quarterTurns NOTIFY quarterTurnsChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(
        QString pasteboardText READ pasteboardText WRITE setPasteboardText NOTIFY pasteboardTextChanged)
  public:
    // Boots `device` of `type`: one scene and surface per screen, the surfaces named
    // `surfacePrefix` + "-" + screen id. Fails with an explanation.
    static std::unique_ptr<VirtualDevice> boot(QQmlEngine& engine, const SimDevice& device,
                                               const SimDeviceType& type, const std::string& surfacePrefix,
                                               std::string& error);
    ~VirtualDevice() override;

    const std::string& udid() const { return udid_; }
    const std::vector<std::unique_ptr<DeviceScreen>>& screens() const { return screens_; }
    DeviceScreen* screen(std::uint32_t id) const;

    QString deviceName() const { return name_; }
    QString family() const { return family_; }
    int quarterTurns() const { return quarterTurns_; }
    bool locked() const { return locked_; }
    // The pasteboard's text; empty when it holds none.
    QString pasteboardText() const;
    void setPasteboardText(const QString& text);
    const PasteboardContents& pasteboard() const { return pasteboard_; }
    // Replaces the pasteboard's item with data of one type. False, changing nothing, when the data
    // of a text type is not UTF-8.
    bool setPasteboardData(const std::string& type, std::string data);
    void clearPasteboard();

    // The orientation as the backboard's darwin state (1 portrait, 2 upside down, 3 and 4 the
    // two landscapes) and as the screens' interface orientation (same values, landscapes swapped).
    std::uint64_t backboardOrientation() const;
    std::uint32_t interfaceOrientation() const;
    // The virtual process id of one of the device's apps ("SpringBoard" for the home and lock
    // screens): the same for the same app while the runtime runs, different for every app.
    std::int32_t processId(const QString& app);
    // Gives `app` a new process id, as a fresh start of it does; processId() answers it from then on.
    std::int32_t startProcess(const QString& app);

    // The apps the device runs.
    AppHost& apps() { return *apps_; }
    // Its appearance, text size, status bar and location.
    DeviceEnvironment& environment() { return *environment_; }

    // The screen the device has lit: the main one until the device lights another.
    std::uint32_t litScreen() const { return litScreen_; }
    // Requires: the device has that screen.
    void setLitScreen(std::uint32_t id) { litScreen_ = id; }

    // Turns the device a quarter.
    void rotate(Turn turn);
    void simulateMemoryWarning();

    // A finger on screen `target` at fractions of its native portrait size from the top left.
    // False with an explanation when the screen does not exist.
    bool touch(TouchPhase phase, TouchEdge edge, double across, double down, std::uint32_t target,
               std::string& error);
    // A keyboard usage (page 7) going down or up.
    void key(std::uint16_t usage, bool down);
    // A button of another usage page: consumer page 0x0C usage 0x30 locks, usage 0x40 goes home.
    void button(std::uint32_t page, std::uint32_t usage, bool down);

    // Receives each log record the device makes, as one line of JSON.
    void setLogSink(std::function<void(const std::string&)> sink) { logSink_ = std::move(sink); }

    Q_INVOKABLE void goHome();

    // Makes one log record of the device: `messageType` is "Default", "Info", "Debug", "Error" or
    // "Fault"; an empty `category` is left out.
    void log(const std::string& process, const std::string& imagePath, const std::string& category,
             const std::string& message, const char* messageType = "Default");

  signals:
    void quarterTurnsChanged();
    void lockedChanged();
    void pasteboardTextChanged();
    void homeRequested();

  private:
    VirtualDevice(const SimDevice& device, const SimDeviceType& type);
    void deliverTouch(DeviceScreen& screen, TouchPhase phase, double across, double down);
    void followSystemGesture(TouchPhase phase, double across, double down);
    void logTouch(TouchPhase phase, double across, double down, std::uint32_t target);

    std::string udid_;
    QString name_;
    QString family_;
    std::unique_ptr<QQmlContext> context_;
    std::vector<std::unique_ptr<DeviceScreen>> screens_;
    int quarterTurns_ = 0;
    std::uint32_t litScreen_ = 1;
    std::map<QString, std::int32_t> processIds_;
    bool locked_ = false;
    PasteboardContents pasteboard_;
    Qt::KeyboardModifiers modifiers_;
    keyboard::DeviceKeyboard keyboard_;
    // A touch that began at an edge belongs to the system (the home gesture), not to the scene.
    struct SystemGesture {
        double startDown;  // in the interface's own orientation
        double lastDown;
    };
    std::optional<SystemGesture> systemGesture_;
    std::uint64_t touchToken_ = 0;
    std::function<void(const std::string&)> logSink_;
    // Made before the screens, whose scenes see them; the apps end before the screens.
    std::unique_ptr<DeviceEnvironment> environment_;
    std::unique_ptr<AppHost> apps_;
};

}  // namespace lumvane::platform
