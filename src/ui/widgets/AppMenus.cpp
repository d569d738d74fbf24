/*
 * Finds a top-level menu on a window's menu bar or makes it there, with the object name as the
 * menu's identity and its row in one table as its rank on the bar.
 */
#include "ui/widgets/AppMenus.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

struct MenuInfo {
    const char *objectName;
    const char *title;
};

// Rows stand in the order of the AppMenu enumerators, because appMenu uses the enumerator's value
// as the index.
constexpr MenuInfo kMenus[] = {
    {"menuFile", QT_TRANSLATE_NOOP("AppMenus", "&File")},
    {"menuEdit", QT_TRANSLATE_NOOP("AppMenus", "&Edit")},
    {"menuView", QT_TRANSLATE_NOOP("AppMenus", "&View")},
    {"menuPlayback", QT_TRANSLATE_NOOP("AppMenus", "&Playback")},
    {"menuSubtitles", QT_TRANSLATE_NOOP("AppMenus", "&Subtitles")},
    {"menuExport", QT_TRANSLATE_NOOP("AppMenus", "E&xport")},
    {"menuWindow", QT_TRANSLATE_NOOP("AppMenus", "&Window")},
    {"menuHelp", QT_TRANSLATE_NOOP("AppMenus", "&Help")},
};

int orderOf(const QMenu *menu)
{
    for (int i = 0; i < int(std::size(kMenus)); ++i) {
        if (menu->objectName() == QLatin1String(kMenus[i].objectName))
            return i;
    }
    // A menu whose name is not in the table ranks behind every row, so new menus go in before it.
    return int(std::size(kMenus));
}

} // namespace

QMenu *appMenu(QMainWindow *window, AppMenu which)
{
    const int index = static_cast<int>(which);
    const MenuInfo &info = kMenus[index];
    QMenuBar *bar = window->menuBar();
    for (QAction *action : bar->actions()) {
        if (QMenu *menu = action->menu(); menu && menu->objectName() == QLatin1String(info.objectName))
            return menu;
    }
    auto *menu = new QMenu(QCoreApplication::translate("AppMenus", info.title), bar);
    menu->setObjectName(QLatin1String(info.objectName));
    // With File (0) and Window (6) on the bar, View (2) goes before Window. If no menu ranks
    // higher, the null action makes insertMenu append.
    QAction *before = nullptr;
    for (QAction *action : bar->actions()) {
        if (QMenu *other = action->menu(); other && orderOf(other) > index) {
            before = action;
            break;
        }
    }
    bar->insertMenu(before, menu);
    return menu;
}
