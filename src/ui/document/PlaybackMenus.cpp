#include "ui/document/PlaybackMenus.h"
#include "ui/widgets/SymbolIcons.h"

#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/WindowSizing.h"
#include "ui/widgets/AppMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

PlaybackKeyCommand playbackKeyCommand(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_7:
    case Qt::Key_Space: return mods == Qt::NoModifier ? PlaybackKeyCommand::TogglePlayPause : PlaybackKeyCommand::None;
    case Qt::Key_Enter:
        return mods == Qt::NoModifier && (modifiers & Qt::KeypadModifier) ? PlaybackKeyCommand::TogglePlayPause
                                                                          : PlaybackKeyCommand::None;
    case Qt::Key_Left:
        if (mods == Qt::ControlModifier)
            return PlaybackKeyCommand::GotoBeginning;
        return mods == Qt::NoModifier ? PlaybackKeyCommand::StepBackward : PlaybackKeyCommand::None;
    case Qt::Key_Right: return mods == Qt::NoModifier ? PlaybackKeyCommand::StepForward : PlaybackKeyCommand::None;
    default: return PlaybackKeyCommand::None;
    }
}

namespace {

QString tr(const char *text) { return QCoreApplication::translate("PlaybackMenus", text); }

QAction *addCommand(QMenu *menu, DocumentWindow *window, const char *objectName, const QString &text,
                    const QList<QKeySequence> &shortcuts = {})
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcuts(shortcuts);
    window->addAction(action);
    return action;
}

QToolButton *controlBarButton(DocumentWindow *window, const char *objectName, QStyle::StandardPixmap icon,
                              const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(window->style()->standardIcon(icon));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    window->addControlBarWidget(button);
    return button;
}

void fillChaptersMenu(QMenu *menu, DocumentWindowController *controller)
{
    menu->clear();
    FFAsset *asset = controller->document()->asset();
    const QList<FFChapter> chapters = asset ? asset->chaptersArray() : QList<FFChapter>();
    if (chapters.isEmpty()) {
        menu->addAction(tr("No Chapters"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < chapters.size(); ++i) {
        const QString title = chapters[i].title.isEmpty() ? tr("Chapter %1").arg(i + 1) : chapters[i].title;
        QAction *action = menu->addAction(
            QStringLiteral("%1 (%2)").arg(title, DocumentWindowController::timeString(qint64(chapters[i].beginTime))));
        action->setObjectName(QStringLiteral("chapter%1").arg(i));
        QObject::connect(action, &QAction::triggered, controller, [controller, i] { controller->gotoChapter(i); });
    }
}

} // namespace

void installPlaybackMenus(DocumentWindowController *controller)
{
    DocumentWindow *window = controller->docWindow();
    using C = DocumentWindowController;

    // Playback.
    QMenu *playback = appMenu(window, AppMenu::Playback);
    QObject::connect(addCommand(playback, window, "actionPlayPause", tr("Play/Pause"), {Qt::Key_Space}),
                     &QAction::triggered, controller, &C::togglePlayPause);
    playback->addSeparator();
    QObject::connect(addCommand(playback, window, "actionGotoBeginning", tr("Go to Beginning"),
                                {QKeySequence(Qt::CTRL | Qt::Key_Left), QKeySequence(Qt::Key_Home)}),
                     &QAction::triggered, controller, &C::gotoBeginning);
    QObject::connect(addCommand(playback, window, "actionSkipBack15Seconds", tr("Skip Back 15 Seconds"),
                                {QKeySequence(Qt::ALT | Qt::Key_Left)}),
                     &QAction::triggered, controller, &C::skipBack15Seconds);
    QObject::connect(addCommand(playback, window, "actionStepBackward", tr("Step Backward"), {Qt::Key_Left}),
                     &QAction::triggered, controller, &C::stepBackward);
    QObject::connect(addCommand(playback, window, "actionStepForward", tr("Step Forward"), {Qt::Key_Right}),
                     &QAction::triggered, controller, &C::stepForward);
    QMenu *chapters = playback->addMenu(tr("Chapters"));
    chapters->setObjectName(QStringLiteral("menuChapters"));
    QObject::connect(chapters, &QMenu::aboutToShow, controller,
                     [chapters, controller] { fillChaptersMenu(chapters, controller); });
    fillChaptersMenu(chapters, controller);
    playback->addSeparator();
    QAction *volumeUp
        = addCommand(playback, window, "actionVolumeUp", tr("Volume Up"), {QKeySequence(Qt::CTRL | Qt::Key_Up)});
    QObject::connect(volumeUp, &QAction::triggered, controller, [controller] { controller->changeVolume(0.1f); });
    QAction *volumeDown
        = addCommand(playback, window, "actionVolumeDown", tr("Volume Down"), {QKeySequence(Qt::CTRL | Qt::Key_Down)});
    QObject::connect(volumeDown, &QAction::triggered, controller, [controller] { controller->changeVolume(-0.1f); });
    // A movie without sound has no volume to change.
    const FFAsset *asset = controller->document()->asset();
    const bool hasSound = asset && !asset->audioTracks().isEmpty();
    volumeUp->setEnabled(hasSound);
    volumeDown->setEnabled(hasSound);
    playback->addSeparator();
    QObject::connect(addCommand(playback, window, "actionToolsPopover", tr("Subtitle Offset and Title-Safe Area..."),
                                {QKeySequence(Qt::CTRL | Qt::Key_T)}),
                     &QAction::triggered, controller, [controller] { controller->toggleToolsPopover(); });
    QObject::connect(
        addCommand(playback, window, "actionResetToolsPopover", tr("Reset Subtitle Offset and Title-Safe Area")),
        &QAction::triggered, controller, &C::resetToolsPopover);

    // View.
    QMenu *view = appMenu(window, AppMenu::View);
    QAction *fullScreen = addCommand(view, window, "actionToggleFullScreen", tr("Enter Full Screen"),
                                     {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::Key_F11)});
    QObject::connect(fullScreen, &QAction::triggered, controller, &C::toggleFullScreen);
    QObject::connect(controller, &C::fullScreenChanged, fullScreen, [fullScreen](bool on) {
        fullScreen->setText(on ? tr("Exit Full Screen") : tr("Enter Full Screen"));
    });
    QObject::connect(
        addCommand(view, window, "actionNormalSize", tr("Normal Size"), {QKeySequence(Qt::CTRL | Qt::Key_0)}),
        &QAction::triggered, controller, [controller] { controller->setNormalSize(nullptr); });
    QMenu *ratios = view->addMenu(tr("Aspect Ratio"));
    ratios->setObjectName(QStringLiteral("menuAspectRatio"));
    auto *group = new QActionGroup(ratios);
    const struct {
        int tag;
        const char *objectName;
    } ratioRows[] = {{WindowSizing::OriginalAspectRatio, "actionAspectRatioOriginal"},
                     {WindowSizing::AspectRatio16x9, "actionAspectRatio16x9"},
                     {WindowSizing::AspectRatio4x3, "actionAspectRatio4x3"},
                     {WindowSizing::AspectRatio3x2, "actionAspectRatio3x2"}};
    for (const auto &row : ratioRows) {
        const QString name = WindowSizing::aspectRatioName(row.tag);
        QAction *action = addCommand(ratios, window, row.objectName, name.isEmpty() ? tr("Original") : name);
        action->setCheckable(true);
        action->setChecked(row.tag == WindowSizing::OriginalAspectRatio);
        action->setData(row.tag);
        group->addAction(action);
        const int tag = row.tag;
        QObject::connect(action, &QAction::triggered, controller,
                         [controller, tag] { controller->forceAspectRatio(tag); });
    }
    // The checked ratio follows the document (a refused ratio goes back to the one in force).
    auto syncRatios = [group, controller] {
        const auto forced = controller->document()->forcedSizeValue();
        const QSizeF natural
            = controller->document()->asset() ? controller->document()->asset()->naturalSize() : QSizeF();
        for (QAction *action : group->actions()) {
            const int tag = action->data().toInt();
            const bool isForced = forced && tag != WindowSizing::OriginalAspectRatio
                && WindowSizing::forcedAspectSize(tag, natural).size == forced;
            action->setChecked(forced ? isForced : tag == WindowSizing::OriginalAspectRatio);
        }
    };
    QObject::connect(controller->document(), &Document::forcedSizeValueChanged, group, syncRatios);
    QObject::connect(
        group, &QActionGroup::triggered, group, [syncRatios] { syncRatios(); }, Qt::QueuedConnection);

    // Control bar.
    QToolButton *volume = controlBarButton(window, "volumeButton", QStyle::SP_MediaVolume, tr("Volume"));
    volume->setEnabled(hasSound);
    QObject::connect(volume, &QToolButton::clicked, controller,
                     [controller, volume] { controller->toggleVolumePopover(volume); });
    QToolButton *tools = controlBarButton(window, "toolsButton", QStyle::SP_FileDialogDetailedView,
                                          tr("Subtitle Offset and Title-Safe Area"));
    // Not the stand-in the style offers: the Audio and Subtitles button had the same one.
    tools->setIcon(symbolIcon(Symbol::TitleSafeOffset));
    QObject::connect(tools, &QToolButton::clicked, controller,
                     [controller, tools] { controller->toggleToolsPopover(tools); });
    QToolButton *full
        = controlBarButton(window, "fullScreenButton", QStyle::SP_TitleBarMaxButton, tr("Enter Full Screen"));
    QObject::connect(full, &QToolButton::clicked, controller, &C::toggleFullScreen);
}
