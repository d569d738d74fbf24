#include "ui/export/ExportControls.h"

#include "document/Document.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/export/ExportQueueWindowController.h"
#include "ui/export/QVMenuForBindings.h"
#include "ui/widgets/AppMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {
constexpr char kPopupName[] = "exportPopupButton";
constexpr char kPopupMenuName[] = "exportPopupMenu";
} // namespace

QToolButton *exportPopupButton(const QMainWindow *window)
{
    return window ? window->findChild<QToolButton *>(QLatin1String(kPopupName)) : nullptr;
}

QVExportPresetsMenuForBindings *exportPopupMenu(const QMainWindow *window)
{
    return window ? window->findChild<QVExportPresetsMenuForBindings *>(QLatin1String(kPopupMenuName)) : nullptr;
}

void installExportControls(DocumentWindowController *controller)
{
    DocumentWindow *window = controller->docWindow();
    if (!window || exportPopupButton(window))
        return;

    auto *button = new QToolButton(window);
    button->setObjectName(QLatin1String(kPopupName));
    button->setText(QObject::tr("Export"));
    button->setToolTip(QObject::tr("Export the movie with its subtitles burned in"));
    button->setAccessibleName(button->text());
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);

    auto *menu = new QVExportPresetsMenuForBindings(QObject::tr("Export"), button);
    menu->setObjectName(QLatin1String(kPopupMenuName));
    menu->setPresets(presetsArray());
    button->setMenu(menu);
    window->addControlBarWidget(button);

    // The menu bar's Export menu shows the same items.
    QMenu *exportMenu = appMenu(window, AppMenu::Export);
    QVExportPresetsMenuForBindings::applyItemStyle(exportMenu);
    exportMenu->addActions(menu->actions());

    QPointer<DocumentWindowController> guarded(controller);
    QObject::connect(menu, &QVExportPresetsMenuForBindings::presetChosen, controller,
                     [guarded](const ExportPresetPtr &preset) {
                         if (guarded)
                             exportFromWindow(guarded, preset);
                     });
    auto noteMovieSize = [guarded, menu] {
        if (guarded && guarded->document()->asset())
            menu->setMovieSize(guarded->document()->asset()->naturalSize());
    };
    QObject::connect(controller, &DocumentWindowController::playerSetUpFinished, menu, noteMovieSize);
    noteMovieSize();
}

ExportQueueItem *exportFromWindow(DocumentWindowController *controller, const ExportPresetPtr &preset)
{
    if (!controller || !preset || preset->isFolderHeading())
        return nullptr;
    Error error;
    ExportQueueItem *item = controller->document()->exportWithPreset(preset, &error);
    if (!item) {
        DocumentController::sharedDocumentController().presentError(error, controller->docWindow());
        return nullptr;
    }
    ExportQueueWindowController::sharedWindowController().showWindow();
    return item;
}

void installExportQueueMenuCommand(QMainWindow *window)
{
    QMenu *menu = appMenu(window, AppMenu::Window);
    QAction *show = menu->addAction(QObject::tr("Export Queue"));
    show->setObjectName(QStringLiteral("showExportQueueWindow"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QObject::connect(show, &QAction::triggered, window,
                     [] { ExportQueueWindowController::sharedWindowController().showWindow(); });
}
