/*
 * Keeps a tray icon's menu in step with the model and the updater by building it anew from a flat
 * description. `entries()` takes a snapshot of the state, `fill()` turns it into Qt actions and
 * `run()` carries out the chosen one. Changes reported by the model's fields or the updater go
 * through `scheduleRebuild()`, which postpones the work to the event loop; opening the menu or a
 * change of the tray's visibility rebuilds at once. Submenus are pooled across builds, with
 * `usedSubmenus_` counting those the current build has taken.
 */
#include "shell/TrayMenu.h"

#include <QIcon>

#include "model/MenuBarContent.h"
#include "model/ModelCore.h"
#include "shell/ShellCommands.h"
#include "shell/UpdateCommands.h"

namespace lumvane::shell {

TrayMenu::TrayMenu(std::shared_ptr<ModelCore> model, ShellCommands& shell, UpdateCommands& updates,
                   QObject* parent)
    : QObject(parent), model_(std::move(model)), shell_(shell), updates_(updates) {
    icon_.setContextMenu(&menu_);
    icon_.setToolTip("Lumvane");
    // Rebuilds directly rather than through the queue, so that the entries are current before the
    // menu appears.
    connect(&menu_, &QMenu::aboutToShow, this, &TrayMenu::rebuild);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            shell_.openMainWindow();
    });
    connect(&updates_, &UpdateCommands::changed, this, &TrayMenu::scheduleRebuild);
    connect(&shell_, &ShellCommands::trayChanged, this, &TrayMenu::follow);
    // Pairs each registration with the call that undoes it. The undo step keeps a reference to the
    // field, which stays valid because `model_` shares ownership of the model that holds it.
    const auto observe = [this](const auto& field) {
        const auto id = field.observe([this] { scheduleRebuild(); });
        unobserve_.push_back([&field, id] { field.unobserve(id); });
    };
    observe(model_->isSharingOn);
    observe(model_->menuBarUses);
    observe(model_->linkItems);
    observe(model_->accesses);
    observe(model_->certificateSheet);
    // The observers report only later changes, so the first build and the icon's first visibility
    // are made here.
    follow();
}

TrayMenu::~TrayMenu() {
    // The model is shared and may outlive this object, while its observers hold a bare `this`;
    // they must be gone before the members are.
    for (const auto& unobserve : unobserve_)
        unobserve();
}

std::vector<MenuEntry> TrayMenu::entries() const {
    const MenuBarContent content{.isSharingOn = model_->isSharingOn.get(),
                                 .isSharing = model_->isSharing(),
                                 .uses = model_->menuBarUses.get(),
                                 .linkItems = model_->linkItems.get(),
                                 .hasAccesses = !model_->accesses.get().empty(),
                                 .waitingUpdate = updates_.waiting(),
                                 .canCheckForUpdates = updates_.canCheck()};
    return content.entries();
}

void TrayMenu::scheduleRebuild() {
    // Never while an action of the menu is being handled: rebuilding deletes it.
    if (isRebuildPending_)
        return;
    // Several changes in one turn of the event loop share one rebuild: if sharing and the link
    // items both change, the second call finds the flag set and returns.
    isRebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so a change reported while it runs queues another one
            // instead of being lost.
            isRebuildPending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void TrayMenu::follow() {
    rebuild();
    icon_.setVisible(shell_.isTrayShown());
}

void TrayMenu::rebuild() {
    // Deletes the actions the menu owns. The submenus survive, since each is a child object of
    // `menu_` with its own menu action, and can be filled again.
    menu_.clear();
    // Must be reset before `fill()`, which hands out the pool from its start.
    usedSubmenus_ = 0;
    fill(menu_, entries());
    // Submenus this build no longer needs go once their last action is handled.
    for (std::size_t index = usedSubmenus_; index < submenus_.size(); ++index)
        submenus_[index]->deleteLater();
    // Drops the pointers just given to `deleteLater()`, so the next build cannot reuse them. With
    // three submenus before and two now, index 2 is deleted later and the pool shrinks to two.
    submenus_.resize(usedSubmenus_);
    // The antenna, crossed out while not sharing, on a badge that shows on light and dark panels.
    icon_.setIcon(QIcon(model_->isSharingOn.get() ? ":/lumvane/symbols/tray-sharing.svg"
                                                  : ":/lumvane/symbols/tray-off.svg"));
}

void TrayMenu::fill(QMenu& menu, const std::vector<MenuEntry>& entries) {
    for (const auto& entry : entries) {
        // Titles hold names as written: an ampersand in one is shown, never taken for a mnemonic.
        const auto title = QString::fromStdString(entry.title).replace('&', QStringLiteral("&&"));
        switch (entry.kind) {
            case MenuEntry::Kind::divider:
                menu.addSeparator();
                break;
            case MenuEntry::Kind::section:
                menu.addSection(title);
                break;
            case MenuEntry::Kind::submenu: {
                // Nested submenus come from the same pool, in the order they are met: a parent
                // takes its slot before its children take theirs.
                QMenu* submenu = nextSubmenu(title);
                // `addMenu()` does not take ownership of the submenu; its parent stays `menu_`,
                // even when it is shown inside another submenu.
                menu.addMenu(submenu);
                submenu->setEnabled(entry.isEnabled);
                fill(*submenu, entry.children);
                break;
            }
            default: {
                QAction* action = menu.addAction(title);
                action->setEnabled(entry.isEnabled);
                action->setCheckable(entry.kind == MenuEntry::Kind::toggle);
                action->setChecked(entry.isChecked);
                if (!entry.shortcut.empty())
                    action->setShortcut(QKeySequence(QString::fromStdString(entry.shortcut)));
                // The entry is captured by copy because the list it comes from is a temporary of
                // `rebuild()`, long gone when the action is triggered.
                connect(action, &QAction::triggered, this, [this, entry] { run(entry); });
            }
        }
    }
}

QMenu* TrayMenu::nextSubmenu(const QString& title) {
    QMenu* submenu = nullptr;
    if (usedSubmenus_ < submenus_.size()) {
        submenu = submenus_[usedSubmenus_];
        submenu->clear();
        submenu->setTitle(title);
    } else {
        submenu = new QMenu(title, &menu_);
        submenus_.push_back(submenu);
    }
    ++usedSubmenus_;
    return submenu;
}

void TrayMenu::run(const MenuEntry& entry) {
    switch (entry.action) {
        case MenuAction::none:
            break;
        case MenuAction::toggleSharing:
            // Derived from the model, not from the action's tick, which Qt has already flipped by
            // the time this runs.
            model_->setSharing(!model_->isSharing());
            // A refused change notifies nobody: the item must not stay ticked on its own.
            scheduleRebuild();
            break;
        case MenuAction::copyLink:
            shell_.copyLink(QString::fromStdString(entry.id));
            break;
        case MenuAction::openMainWindow:
            shell_.openMainWindow();
            break;
        case MenuAction::openSettings:
            shell_.openSettings();
            break;
        case MenuAction::showUpdate:
            updates_.showUpdate();
            break;
        case MenuAction::checkForUpdates:
            updates_.checkForUpdates();
            break;
        // The quit waits until the menu has closed.
        case MenuAction::quit:
            QMetaObject::invokeMethod(&shell_, &ShellCommands::quit, Qt::QueuedConnection);
            break;
    }
}

}  // namespace lumvane::shell
