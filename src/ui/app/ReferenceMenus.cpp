/*
 * Builds two shared menus from the reference lists on demand. Each public function keeps its own
 * static guarded pointer and hands it, with its build function, to keptMenu(), which builds only
 * when the pointer is empty.
 */
#include "ui/app/ReferenceMenus.h"

#include "app/ReferenceTables.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>

namespace {

// Menus live until the application quits; a deleted one is built again on the next call.
QMenu *keptMenu(QPointer<QMenu> &slot, QMenu *(*build)())
{
    if (!slot) {
        slot = build();
        // The menus have no parent widget, so this is what deletes them at the end; the
        // application object must exist by the first call.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, slot, &QObject::deleteLater);
    }
    return slot;
}

QMenu *buildLanguagesMenu()
{
    auto *menu = new QMenu(QStringLiteral("languages"));
    QIcon icon(QStringLiteral(":/images/language_popup_icon.png"));
    // An image that could not be loaded shows as an icon without sizes; the theme's icon is then
    // used.
    if (icon.availableSizes().isEmpty())
        icon = QIcon::fromTheme(QStringLiteral("preferences-desktop-locale"));
    menu->addAction(icon, QString());
    for (const LanguageEntry &entry : languagesArray()) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *item = menu->addAction(entry.name);
        item->setData(entry.code);
    }
    return menu;
}

QMenu *buildFontsMenu()
{
    auto *menu = new QMenu(QStringLiteral("fonts"));
    for (const QString &name : fontsArray())
        menu->addAction(name);
    return menu;
}

} // namespace

QMenu *languagesMenu()
{
    static QPointer<QMenu> menu;
    return keptMenu(menu, buildLanguagesMenu);
}

QMenu *fontsMenu()
{
    static QPointer<QMenu> menu;
    return keptMenu(menu, buildFontsMenu);
}
