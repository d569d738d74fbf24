#include "ui/widgets/AccessibleTree.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMenu>
#include <QSlider>

#include <algorithm>

namespace {

// The pop-ups of ours that show now, in the order of the application's top-level widgets.
QList<QWidget *> shownPopovers()
{
    QList<QWidget *> popovers;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible() && isAccessiblePopover(window))
            popovers.append(window);
    }
    return popovers;
}

// The application: its windows as Qt lists them, then the pop-ups that show.
class ApplicationWithPopovers : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(shownPopovers().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QWidget *> popovers = shownPopovers();
        return index - windows < popovers.size() ? QAccessible::queryAccessibleInterface(popovers.at(index - windows))
                                                 : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child)
            return index;
        const int popover = int(shownPopovers().indexOf(qobject_cast<QWidget *>(child->object())));
        return popover < 0 ? -1 : QAccessibleApplication::childCount() + popover;
    }
};

// A pop-up of ours: a window whose parent is the application, whatever widget it belongs to.
class PopoverWindow : public QAccessibleWidget {
public:
    explicit PopoverWindow(QWidget *popover)
        : QAccessibleWidget(popover, QAccessible::Window)
    {
    }

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
};

// A slider set through the interface as a user drags its thumb.
class DraggedSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit DraggedSlider(QSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    QSlider *slider() const { return static_cast<QSlider *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(slider()->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->value(); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

    void setCurrentValue(const QVariant &value) override
    {
        QSlider *s = slider();
        if (!s->isEnabled())
            return;
        const int wanted = std::clamp(value.toInt(), s->minimum(), s->maximum());
        const bool wasDown = s->isSliderDown();
        if (!wasDown)
            s->setSliderDown(true);
        s->setSliderPosition(wanted);
        if (!wasDown)
            s->setSliderDown(false);
    }
};

QAccessibleInterface *accessibleTreeFactory(const QString &key, QObject *object)
{
    if (object == qApp && key == QLatin1String(qApp->metaObject()->className()))
        return new ApplicationWithPopovers;
    if (!object || !object->isWidgetType() || key != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (isAccessiblePopover(widget))
        return new PopoverWindow(widget);
    if (auto *slider = qobject_cast<QSlider *>(widget))
        return new DraggedSlider(slider);
    // A window of ours made of a plain widget (the inspector, the export queue window): Qt calls
    // it a client area, a "filler" that a screen reader does not present as a window.
    // Qt's own windows (dialogs, main windows, dock widgets, menus and other pop-ups) keep theirs.
    const Qt::WindowType type = widget->windowType();
    if ((type == Qt::Window || type == Qt::Tool || type == Qt::Dialog)
        && widget->metaObject()->superClass() == &QWidget::staticMetaObject && !widget->inherits("QDialog")
        && !widget->inherits("QMainWindow") && !widget->inherits("QDockWidget"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

bool isAccessiblePopover(const QWidget *widget)
{
    return widget && widget->isWindow() && widget->windowType() == Qt::Popup && !qobject_cast<const QMenu *>(widget)
        && !qobject_cast<const QAbstractItemView *>(widget) && !widget->inherits("QComboBoxPrivateContainer");
}

void installAccessibleTree()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(accessibleTreeFactory);
}
