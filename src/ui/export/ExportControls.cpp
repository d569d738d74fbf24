/*
 * Builds the export button and menu of a movie window and starts exports from them. The button and
 * its menu are found again by object name among the window's children, so no pointers are stored.
 * A chosen preset travels from the menu's signal to the caller's callback; exportDocument does the
 * queueing and reports failure through a callback of its own.
 */
#include "ui/export/ExportControls.h"

#include "document/Document.h"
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

QToolButton *installExportControls(Document *document, QMainWindow *window,
                                   std::function<void(const ExportPresetPtr &preset)> exportWithPreset)
{
    // The name lookup doubles as the guard against a second install, so the object name set below
    // must match the one searched for.
    if (!window || exportPopupButton(window))
        return nullptr;

    auto *button = new QToolButton(window);
    button->setObjectName(QLatin1String(kPopupName));
    button->setText(QObject::tr("Export"));
    button->setToolTip(QObject::tr("Export the movie with its subtitles burned in"));
    button->setAccessibleName(button->text());
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);

    auto *menu = new QVExportPresetsMenuForBindings(QObject::tr("Export"), button);
    menu->setObjectName(QLatin1String(kPopupMenuName));
    // The presets have to be in place before the menu bar's menu is filled, because addActions
    // takes the actions that exist at that moment.
    menu->setPresets(presetsArray());
    button->setMenu(menu);

    // The menu bar's Export menu shows the same items.
    QMenu *exportMenu = appMenu(window, AppMenu::Export);
    QVExportPresetsMenuForBindings::applyItemStyle(exportMenu);
    // Both menus hold the same QAction objects, not copies, so a change to an action shows in
    // both.
    exportMenu->addActions(menu->actions());

    QObject::connect(menu, &QVExportPresetsMenuForBindings::presetChosen, window,
                     [exportWithPreset = std::move(exportWithPreset)](const ExportPresetPtr &preset) {
                         if (exportWithPreset)
                             exportWithPreset(preset);
                     });
    // The button and menu belong to the window and may outlive the document, hence the guarded
    // pointer.
    QPointer<Document> guarded(document);
    auto noteMovieSize = [guarded, menu] {
        if (guarded && guarded->asset())
            menu->setMovieSize(guarded->asset()->naturalSize());
    };
    if (document)
        QObject::connect(document, &Document::assetStatusChanged, menu, noteMovieSize);
    // Run once by hand for an asset that is already there, as the signal reports later changes
    // alone.
    noteMovieSize();
    return button;
}

ExportQueueItem *exportDocument(Document *document, const ExportPresetPtr &preset,
                                const std::function<void(const Error &error)> &presentError)
{
    // A folder heading is an entry in the preset list but nothing to export with, so it is refused
    // silently, without calling presentError.
    if (!document || !preset || preset->isFolderHeading())
        return nullptr;
    Error error;
    ExportQueueItem *item = document->exportWithPreset(preset, &error);
    // A failed start ends here, before the queue window is shown.
    if (!item) {
        if (presentError)
            presentError(error);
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
    // With the window as context, the connection goes away when the window does.
    QObject::connect(show, &QAction::triggered, window,
                     [] { ExportQueueWindowController::sharedWindowController().showWindow(); });
}
