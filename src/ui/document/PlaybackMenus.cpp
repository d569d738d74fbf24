/*
 * Turns menu items, shortcuts, control-bar buttons and key presses into playback and view
 * commands. The installer adds each menu command to the window as well as to its menu, and menu
 * items and buttons end in calls on the same commands object. Information comes back from the
 * document: chapters are read again each time their menu opens, the checked aspect ratio follows
 * the forced size, and sound is looked up once during installation. The commands object is held by
 * plain pointer, so it has to outlive the window's actions.
 */
#include "ui/document/PlaybackMenus.h"
#include "ui/widgets/SymbolIcons.h"

#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/WindowSizing.h"
#include "ui/widgets/AppMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

// Maps a key to a command, or to None when the key or its modifiers do not match. Left steps back,
// Ctrl+Left goes to the beginning and Shift+Left gives None.
PlaybackKeyCommand playbackKeyCommand(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag says where a key sits, not that a modifier is held, so it is removed before
    // the comparisons. The 7 on the keypad therefore works like the one in the top row.
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_7:
    case Qt::Key_Space: return mods == Qt::NoModifier ? PlaybackKeyCommand::TogglePlayPause : PlaybackKeyCommand::None;
    // Key_Enter is the keypad's Enter; the main one is Key_Return and is not handled. The flag is
    // tested on the original modifiers because mods no longer has it.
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

// The context name is fixed here for the free functions of this code. Translations are looked up
// under it, so changing it would lose them.
QString tr(const char *text) { return QCoreApplication::translate("PlaybackMenus", text); }

// Creates the action in the menu, which owns it. The object name lets other code find it, as
// showFullScreenState does.
QAction *addCommand(QMenu *menu, DocumentWindow *window, const char *objectName, const QString &text,
                    const QList<QKeySequence> &shortcuts = {})
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcuts(shortcuts);
    // With the action on the window too, its shortcuts do not depend on the menu being open or
    // shown.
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
    // The button shows only an icon, so the tool tip also serves as its name for screen readers.
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    // A clicked button does not take the focus, so Space and the arrow keys do not end up with it.
    button->setFocusPolicy(Qt::NoFocus);
    window->addControlBarWidget(button);
    return button;
}

void fillChaptersMenu(QMenu *menu, Document *document, DocumentWindowCommands *commands)
{
    // Deletes the earlier entries along with their connections, so refilling never leaves two
    // commands for one chapter.
    menu->clear();
    FFAsset *asset = document->asset();
    // A document without an asset is treated like one without chapters: a single disabled entry is
    // shown.
    const QList<FFChapter> chapters = asset ? asset->chaptersArray() : QList<FFChapter>();
    if (chapters.isEmpty()) {
        menu->addAction(tr("No Chapters"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < chapters.size(); ++i) {
        // Untitled chapters are numbered from 1 for the user, while the command and the object
        // name use the index from 0.
        const QString title = chapters[i].title.isEmpty() ? tr("Chapter %1").arg(i + 1) : chapters[i].title;
        // Both places are filled by one arg call, so a "%2" inside a title is left alone. The
        // start is cut to whole seconds: 754.9 shows as 0:12:34.
        QAction *action
            = menu->addAction(QStringLiteral("%1 (%2)").arg(title, playbackTimeString(qint64(chapters[i].beginTime))));
        action->setObjectName(QStringLiteral("chapter%1").arg(i));
        QObject::connect(action, &QAction::triggered, menu, [commands, i] { commands->gotoChapter(i); });
    }
}

} // namespace

// Adds everything in one pass. The window is the context of most connections, so those end with
// it.
void installPlaybackMenus(Document *document, DocumentWindow *window, DocumentWindowCommands *commands)
{
    using C = DocumentWindowCommands;
    // A command of an action, given while the window (which holds the actions) lives.
    auto give = [window, commands](QAction *action, void (C::*command)()) {
        QObject::connect(action, &QAction::triggered, window, [commands, command] { (commands->*command)(); });
    };

    // Playback.
    QMenu *playback = appMenu(window, AppMenu::Playback);
    // Space is the only shortcut on the action itself; the 7 and the keypad's Enter reach this
    // command through playbackKeyCommand.
    give(addCommand(playback, window, "actionPlayPause", tr("Play/Pause"), {Qt::Key_Space}), &C::togglePlayPause);
    playback->addSeparator();
    give(addCommand(playback, window, "actionGotoBeginning", tr("Go to Beginning"),
                    {QKeySequence(Qt::CTRL | Qt::Key_Left), QKeySequence(Qt::Key_Home)}),
         &C::gotoBeginning);
    give(addCommand(playback, window, "actionSkipBack15Seconds", tr("Skip Back 15 Seconds"),
                    {QKeySequence(Qt::ALT | Qt::Key_Left)}),
         &C::skipBack15Seconds);
    give(addCommand(playback, window, "actionStepBackward", tr("Step Backward"), {Qt::Key_Left}), &C::stepBackward);
    give(addCommand(playback, window, "actionStepForward", tr("Step Forward"), {Qt::Key_Right}), &C::stepForward);
    QMenu *chapters = playback->addMenu(tr("Chapters"));
    chapters->setObjectName(QStringLiteral("menuChapters"));
    // Reads the chapters when the menu is about to open, so it shows those of the current asset.
    QObject::connect(chapters, &QMenu::aboutToShow, window,
                     [chapters, document, commands] { fillChaptersMenu(chapters, document, commands); });
    // A first fill, so the menu has entries before it is ever opened.
    fillChaptersMenu(chapters, document, commands);
    playback->addSeparator();
    QAction *volumeUp
        = addCommand(playback, window, "actionVolumeUp", tr("Volume Up"), {QKeySequence(Qt::CTRL | Qt::Key_Up)});
    // The volume commands take an argument, which give cannot pass; each use changes the volume by
    // 0.1 up or down.
    QObject::connect(volumeUp, &QAction::triggered, window, [commands] { commands->changeVolume(0.1f); });
    QAction *volumeDown
        = addCommand(playback, window, "actionVolumeDown", tr("Volume Down"), {QKeySequence(Qt::CTRL | Qt::Key_Down)});
    QObject::connect(volumeDown, &QAction::triggered, window, [commands] { commands->changeVolume(-0.1f); });
    // A movie without sound has no volume to change.
    const FFAsset *asset = document->asset();
    // No asset counts as no sound. The same value also enables the volume button further down.
    const bool hasSound = asset && !asset->audioTracks().isEmpty();
    volumeUp->setEnabled(hasSound);
    volumeDown->setEnabled(hasSound);
    playback->addSeparator();
    // The menu has no button to place the popover against and passes null; the control-bar button
    // passes itself.
    QObject::connect(addCommand(playback, window, "actionToolsPopover", tr("Subtitle Offset and Title-Safe Area..."),
                                {QKeySequence(Qt::CTRL | Qt::Key_T)}),
                     &QAction::triggered, window, [commands] { commands->toggleToolsPopover(nullptr); });
    give(addCommand(playback, window, "actionResetToolsPopover", tr("Reset Subtitle Offset and Title-Safe Area")),
         &C::resetToolsPopover);

    // View.
    QMenu *view = appMenu(window, AppMenu::View);
    // showFullScreenState finds this action by its object name, so the two strings have to stay
    // the same.
    give(addCommand(view, window, "actionToggleFullScreen", tr("Enter Full Screen"),
                    {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::Key_F11)}),
         &C::toggleFullScreen);
    QObject::connect(
        addCommand(view, window, "actionNormalSize", tr("Normal Size"), {QKeySequence(Qt::CTRL | Qt::Key_0)}),
        &QAction::triggered, window, [commands] { commands->setNormalSize(nullptr); });
    QMenu *ratios = view->addMenu(tr("Aspect Ratio"));
    ratios->setObjectName(QStringLiteral("menuAspectRatio"));
    // The group is exclusive by default: checking one ratio unchecks the others.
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
        // An empty name for a tag gives the entry the text "Original".
        QAction *action = addCommand(ratios, window, row.objectName, name.isEmpty() ? tr("Original") : name);
        action->setCheckable(true);
        action->setChecked(row.tag == WindowSizing::OriginalAspectRatio);
        // syncRatios reads the tag back from here to tell the actions apart.
        action->setData(row.tag);
        group->addAction(action);
        // The lambda needs its own copy, because row refers to a local array that is gone once
        // this function returns.
        const int tag = row.tag;
        QObject::connect(action, &QAction::triggered, window, [commands, tag] { commands->forceAspectRatio(tag); });
    }
    // The checked ratio follows the document (a refused ratio goes back to the one in force).
    auto syncRatios = [group, document] {
        const auto forced = document->forcedSizeValue();
        const QSizeF natural = document->asset() ? document->asset()->naturalSize() : QSizeF();
        for (QAction *action : group->actions()) {
            const int tag = action->data().toInt();
            // The document keeps a size, not a tag. Each ratio is therefore applied to the natural
            // size again, and the one that gives the forced size is checked.
            const bool isForced = forced && tag != WindowSizing::OriginalAspectRatio
                && WindowSizing::forcedAspectSize(tag, natural).size == forced;
            // With no forced size, Original is the checked entry.
            action->setChecked(forced ? isForced : tag == WindowSizing::OriginalAspectRatio);
        }
    };
    QObject::connect(document, &Document::forcedSizeValueChanged, group, syncRatios);
    // A click checks its action at once. The queued call runs after the command has been handled,
    // so it also corrects the mark when a refused ratio changed nothing in the document.
    QObject::connect(
        group, &QActionGroup::triggered, group, [syncRatios] { syncRatios(); }, Qt::QueuedConnection);

    // Control bar.
    QToolButton *volume = controlBarButton(window, "volumeButton", QStyle::SP_MediaVolume, tr("Volume"));
    volume->setEnabled(hasSound);
    QObject::connect(volume, &QToolButton::clicked, window,
                     [commands, volume] { commands->toggleVolumePopover(volume); });
    QToolButton *tools = controlBarButton(window, "toolsButton", QStyle::SP_FileDialogDetailedView,
                                          tr("Subtitle Offset and Title-Safe Area"));
    // Not the stand-in the style offers: the Audio and Subtitles button had the same one.
    tools->setIcon(symbolIcon(Symbol::TitleSafeOffset));
    QObject::connect(tools, &QToolButton::clicked, window, [commands, tools] { commands->toggleToolsPopover(tools); });
    QToolButton *full
        = controlBarButton(window, "fullScreenButton", QStyle::SP_TitleBarMaxButton, tr("Enter Full Screen"));
    QObject::connect(full, &QToolButton::clicked, window, [commands] { commands->toggleFullScreen(); });
}

void showFullScreenState(DocumentWindow *window, bool inFullScreen)
{
    // A null window or a missing action is passed over without effect.
    if (auto *fullScreen = window ? window->findChild<QAction *>(QStringLiteral("actionToggleFullScreen")) : nullptr)
        fullScreen->setText(inFullScreen ? tr("Exit Full Screen") : tr("Enter Full Screen"));
}

// Formats as hours, two-digit minutes and two-digit seconds: 3725 gives 1:02:05, and 65 with the
// prefix "-" gives -0:01:05.
QString playbackTimeString(qint64 seconds, const QString &prefix)
{
    // Negative times count as zero, so a minus sign can come only from the prefix.
    const qint64 s = std::max<qint64>(seconds, 0);
    const qint64 hours = s / 3600;
    // Whole minutes less those already counted as hours: 3725 seconds are 62 minutes, and 62 - 60
    // leaves 2.
    const qint64 minutes = s / 60 - hours * 60;
    const qint64 secs = s % 60;
    return QStringLiteral("%1%2:%3:%4")
        .arg(prefix)
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}
