#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "platform/simulator/SettingsProtocol.h"

namespace lumvane::platform {

// A device's environment: its appearance, increased contrast, text size, status bar overrides and
// simulated location, kept in its data folder across boots. The scenes see it as the context
// property `environment` and follow it: dark colours, stronger contrast, scaled texts, the
// overridden clock and operator. Thread rule: GUI thread only.
class DeviceEnvironment : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool increaseContrast READ increaseContrast NOTIFY changed)
    Q_PROPERTY(double textScale READ textScale NOTIFY changed)
    // The overridden clock and operator name; empty when not overridden.
    Q_PROPERTY(QString statusTime READ statusTime NOTIFY changed)
    Q_PROPERTY(QString operatorName READ operatorName NOTIFY changed)
  public:
    explicit DeviceEnvironment(const std::string& dataPath);

    // The twelve text sizes, smallest first.
    static const std::vector<std::string>& contentSizes();
    // The status bar's override options, in the order they are listed.
    static const std::vector<std::string>& statusBarOptions();

    protocol::SettingsReply settings() const { return settings_; }
    // Applies every field of the change, or none when one is outside its set (the text the caller
    // sees). Kept on disk before it is reported done.
    core::Status<std::string> change(const protocol::ChangeSettingsRequest& change);

    bool dark() const { return settings_.appearance == "dark"; }
    bool increaseContrast() const { return settings_.increaseContrast; }
    double textScale() const;
    QString statusTime() const { return overridden("time"); }
    QString operatorName() const { return overridden("operatorName"); }

  signals:
    void changed();

  private:
    QString overridden(const std::string& name) const;
    core::Status<std::string> save() const;

    std::string path_;
    protocol::SettingsReply settings_;
};

}  // namespace lumvane::platform
