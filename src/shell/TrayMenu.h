#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "model/MenuEntry.h"

namespace lumvane::shell {

class ModelCore;
class ShellCommands;
class UpdateCommands;

// The tray icon and its menu, rebuilt from the model's and the updater's state whenever either
// changes and each time the menu opens. Shown while the shell says the tray is on. Main thread.
class TrayMenu final : public QObject {
    Q_OBJECT

  public:
    TrayMenu(std::shared_ptr<ModelCore> model, ShellCommands& shell, UpdateCommands& updates,
             QObject* parent = nullptr);
    ~TrayMenu() override;

    // The entries the menu shows now.
    std::vector<MenuEntry> entries() const;
    QMenu& menu() { return menu_; }

  private:
    void scheduleRebuild();
    void rebuild();
    void fill(QMenu& menu, const std::vector<MenuEntry>& entries);
    // The next submenu of this build, emptied: one of the last build's, else a new one.
    QMenu* nextSubmenu(const QString& title);
    void run(const MenuEntry& entry);
    void follow();

    std::shared_ptr<ModelCore> model_;
    ShellCommands& shell_;
    UpdateCommands& updates_;
    QMenu menu_;
    // The submenus the builds made, children of the menu; each build refills them in order.
    std::vector<QMenu*> submenus_;
    std::size_t usedSubmenus_ = 0;
    QSystemTrayIcon icon_;
    bool isRebuildPending_ = false;
    std::vector<std::function<void()>> unobserve_;
};

}  // namespace lumvane::shell
