#include "platform/simulator/runtime/DeviceAccessibility.h"

#include <private/qguiapplication_p.h>
#include <private/qquickitem_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QQuickItem>
#include <string_view>

#include "platform/simulator/runtime/VirtualDevice.h"

namespace lumvane::platform {
namespace {

struct RoleName {
    QAccessible::Role role;
    const char* name;
};

// Qt's roles as the device's accessibility names them.
constexpr RoleName kRoleNames[] = {
    {QAccessible::Button, "AXButton"},
    {QAccessible::CheckBox, "AXCheckBox"},
    {QAccessible::RadioButton, "AXRadioButton"},
    {QAccessible::StaticText, "AXStaticText"},
    {QAccessible::EditableText, "AXTextField"},
    {QAccessible::List, "AXList"},
    {QAccessible::ListItem, "AXCell"},
    {QAccessible::Table, "AXTable"},
    {QAccessible::Cell, "AXCell"},
    {QAccessible::Graphic, "AXImage"},
    {QAccessible::Link, "AXLink"},
    {QAccessible::Slider, "AXSlider"},
    {QAccessible::Dial, "AXSlider"},
    {QAccessible::SpinBox, "AXIncrementor"},
    {QAccessible::ProgressBar, "AXProgressIndicator"},
    {QAccessible::ComboBox, "AXPopUpButton"},
    {QAccessible::PopupMenu, "AXMenu"},
    {QAccessible::MenuItem, "AXMenuItem"},
    {QAccessible::ScrollBar, "AXScrollBar"},
    {QAccessible::PageTab, "AXTab"},
    {QAccessible::PageTabList, "AXTabGroup"},
    {QAccessible::ToolBar, "AXToolbar"},
    {QAccessible::Pane, "AXGroup"},
    {QAccessible::Grouping, "AXGroup"},
    {QAccessible::Client, "AXGroup"},
};

const char* roleName(QAccessible::Role role) {
    for (const auto& entry : kRoleNames) {
        if (entry.role == role)
            return entry.name;
    }
    return "AXUnknown";
}

// Whether elements of that role are containers whose texts are elements of their own.
bool holdsOthers(QAccessible::Role role) {
    switch (role) {
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Pane:
        case QAccessible::Grouping:
        case QAccessible::Client:
        case QAccessible::PageTabList:
        case QAccessible::ToolBar:
        case QAccessible::PopupMenu:
        case QAccessible::Window:
            return true;
        default:
            return false;
    }
}

std::optional<std::string> text(const QString& value) {
    if (value.isEmpty())
        return std::nullopt;
    return value.toStdString();
}

std::optional<std::string> valueOf(QAccessibleInterface& element) {
    if (QAccessibleTextInterface* editable = element.textInterface())
        return text(editable->text(0, editable->characterCount()));
    if (QAccessibleValueInterface* number = element.valueInterface())
        return text(number->currentValue().toString());
    return text(element.text(QAccessible::Value));
}

// Whether the scene asked for the item to be left out of accessibility (Accessible.ignored).
bool ignored(const QQuickItem& item) {
    for (const QObject* child : item.children()) {
        if (std::string_view(child->metaObject()->className()) == "QQuickAccessibleAttached")
            return child->property("ignored").toBool();
    }
    return false;
}

protocol::AxRect rectOf(const QRectF& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// One walk over the front app's items.
class TreeWalk {
  public:
    TreeWalk(QQuickItem& interface, QQuickItem* focusItem, protocol::AccessibilityTreeReply& tree)
        : interface_(interface), focusItem_(focusItem), tree_(tree) {}

    // The shown accessible elements below `item`, in order: an item without an interface of its
    // own is looked through. Plain texts count as elements of their own only where they are not
    // part of a control (a button's title is the button's label, not a child).
    std::vector<std::uint32_t> elementsBelow(QQuickItem& item, bool textsAreElements = true) {
        std::vector<std::uint32_t> found;
        for (QQuickItem* child : item.childItems()) {
            if (!shows(*child))
                continue;
            // A text shows itself as static text, as a label does on the device, even where the
            // scene gave it no accessibility of its own.
            if (textsAreElements && child->inherits("QQuickText") && !ignored(*child))
                QQuickItemPrivate::get(child)->setAccessible();
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(child);
            if (element != nullptr && element->isValid() && !ignored(*child)) {
                found.push_back(add(*element, *child));
            } else {
                const auto deeper = elementsBelow(*child, textsAreElements);
                found.insert(found.end(), deeper.begin(), deeper.end());
            }
        }
        return found;
    }

  private:
    // Whether the item is drawn at all: visible, not transparent, not wholly clipped away.
    bool shows(QQuickItem& item) const {
        if (!item.isVisible() || item.opacity() <= 0)
            return false;
        const QRectF frame = item.mapRectToItem(&interface_, item.boundingRect());
        for (QQuickItem* above = item.parentItem(); above != nullptr && above != &interface_;
             above = above->parentItem()) {
            if (above->clip() &&
                !frame.intersects(above->mapRectToItem(&interface_, above->boundingRect()))) {
                return false;
            }
        }
        return true;
    }

    std::uint32_t add(QAccessibleInterface& element, QQuickItem& item) {
        const auto index = static_cast<std::uint32_t>(tree_.elements.size());
        const QAccessible::State state = element.state();
        protocol::AxElement entry;
        entry.objectId = QAccessible::uniqueId(&element);
        entry.role = roleName(element.role());
        if (element.role() == QAccessible::EditableText && state.passwordEdit)
            entry.subrole = "AXSecureTextField";
        entry.label = text(element.text(QAccessible::Name));
        if (!entry.label && item.inherits("QQuickText"))
            entry.label = text(item.property("text").toString());
        entry.value = valueOf(element);
        entry.identifier = text(item.objectName());
        entry.frame = rectOf(item.mapRectToItem(&interface_, QRectF(0, 0, item.width(), item.height())));
        entry.enabled = !state.disabled && item.isEnabled();
        if (&item == focusItem_)
            tree_.focused = index;
        tree_.elements.push_back(std::move(entry));
        // Children come after their parent; the parent learns their places once they are known.
        std::vector<std::uint32_t> children = elementsBelow(item, holdsOthers(element.role()));
        tree_.elements[index].children = std::move(children);
        return index;
    }

    QQuickItem& interface_;
    QQuickItem* focusItem_;
    protocol::AccessibilityTreeReply& tree_;
};

}  // namespace

void activateAccessibility() {
    // Without the platform's accessibility switched on, controls get no names and controls made
    // later (list rows) get no interfaces at all.
    if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration()) {
        if (QPlatformAccessibility* accessibility = integration->accessibility())
            accessibility->setActive(true);
    }
}

protocol::AccessibilityTreeReply readAccessibilityTree(VirtualDevice& device) {
    protocol::AccessibilityTreeReply tree;
    DeviceScreen* screen = device.screen(1);
    QQuickItem* scene = screen != nullptr ? screen->rootItem() : nullptr;
    if (scene == nullptr)
        return tree;
    const QString app = scene->property("frontApp").toString();
    auto* interface = scene->property("interfaceItem").value<QQuickItem*>();
    auto* content = scene->property("frontAppItem").value<QQuickItem*>();
    tree.appName = app.toStdString();
    tree.pid = device.processId(app);
    if (interface == nullptr)
        return tree;
    tree.appFrame = {0, 0, interface->width(), interface->height()};
    if (content == nullptr)
        return tree;
    TreeWalk walk(*interface, screen->window().activeFocusItem(), tree);
    tree.roots = walk.elementsBelow(*content);
    return tree;
}

}  // namespace lumvane::platform
