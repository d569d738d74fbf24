#pragma once
// Finding controls as assistive technology does: by their accessible name.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace AccessibleNames {

// The name set on the control, else the one its accessible interface reports (a button's
// text). On Linux a combo box reports its current text as its name, so the set name comes first.
inline QString nameOf(QWidget *widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

inline bool isControl(QWidget *widget)
{
    return qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
        || qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSlider *>(widget)
        || qobject_cast<QAbstractItemView *>(widget);
}

// Controls under `root` without a name (a combo box's own line edit and view excepted).
inline QStringList unnamedControls(QWidget *root)
{
    QStringList out;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!isControl(widget) || qobject_cast<QComboBox *>(widget->parentWidget())
            || widget->inherits("QComboBoxListView") || widget->inherits("QScrollBar")
            || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (nameOf(widget).trimmed().isEmpty())
            out << QString::fromLatin1(widget->metaObject()->className());
    }
    return out;
}

// The first control under `root` with accessible name `name`.
template <typename T = QWidget> T *find(QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>()) {
        if (isControl(widget) && nameOf(widget) == name)
            return widget;
    }
    return nullptr;
}

// The first widget of type T under `root` whose set accessible name is `name`, controls or
// not (a text view, a label).
template <typename T = QWidget> T *named(QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->accessibleName() == name)
            return widget;
    }
    return nullptr;
}

} // namespace AccessibleNames
