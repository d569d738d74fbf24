/*
 * Builds one lasting window whose toolbar buttons switch between panes held in a stack. The pane
 * index ties the parts together: the same number picks the entry of kPanes, the page of the stack
 * and the toolbar action. Clicks and calls alike end in selectControllerAtIndex(), which switches
 * the page, checks the button, stores the choice and may move the focus. Until the constructor has
 * restored the stored frame and pane, m_restoring keeps them from being written back.
 */
#include "ui/app/PreferencesWindow.h"
#include "ui/widgets/SymbolIcons.h"

#include "settings/Settings.h"
#include "ui/app/PreferencesAudioPane.h"
#include "ui/app/PreferencesGeneralPane.h"
#include "ui/app/PreferencesSearchPane.h"
#include "ui/app/PreferencesUpdatesPane.h"
#include "ui/styles/SubtitlesPreferencesPane.h"
#include "ui/widgets/AppMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>

namespace {
// What one toolbar button needs. The identifier also becomes the object name of the action and of
// the pane, and the label is translated where the button is made.
struct PaneInfo {
    const char *identifier;
    const char *label;
    Symbol symbol;
};

// Our own symbols: the icon themes lack some (the style's stand-ins then repeated or swapped
// meanings) and drew them at different heights.
const PaneInfo kPanes[PreferencesWindow::PaneCount] = {
    {"GeneralPreferences", QT_TRANSLATE_NOOP("PreferencesWindow", "General"), Symbol::Gear},
    {"PlaybackPreferences", QT_TRANSLATE_NOOP("PreferencesWindow", "Audio"), Symbol::Speaker},
    {"Subtitles", QT_TRANSLATE_NOOP("PreferencesWindow", "Subtitles"), Symbol::CaptionsBubble},
    {"SubtitleSearch", QT_TRANSLATE_NOOP("PreferencesWindow", "Search"), Symbol::MagnifyingGlass},
    {"SoftwareUpdates", QT_TRANSLATE_NOOP("PreferencesWindow", "Updates"), Symbol::CircularArrows},
};

// The pointer clears itself if the window is deleted; shared() would then make a new one, and
// exists() would say false until it did.
QPointer<PreferencesWindow> &sharedWindow()
{
    static QPointer<PreferencesWindow> window;
    return window;
}
} // namespace

PreferencesWindow *PreferencesWindow::shared()
{
    QPointer<PreferencesWindow> &window = sharedWindow();
    if (!window)
        window = new PreferencesWindow;
    return window;
}

bool PreferencesWindow::exists() { return !sharedWindow().isNull(); }

QString PreferencesWindow::paneIdentifier(int index)
{
    return index >= 0 && index < PaneCount ? QString::fromLatin1(kPanes[index].identifier) : QString();
}

PreferencesWindow::PreferencesWindow()
{
    setWindowTitle(tr("Preferences"));
    // Closing hides the window and keeps it, as shared() goes on returning the same one.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_stack = new QStackedWidget(this);
    // Pages are added in the order of the Pane enum and of kPanes; a page out of place would open
    // under another pane's button.
    m_stack->addWidget(new PreferencesGeneralPane(m_stack));
    m_stack->addWidget(new PreferencesAudioPane(m_stack));
    m_stack->addWidget(new SubtitlesPreferencesPane(m_stack));
    m_stack->addWidget(new PreferencesSearchPane(m_stack));
    m_stack->addWidget(new PreferencesUpdatesPane(m_stack));
    setCentralWidget(m_stack);

    QToolBar *toolbar = addToolBar(tr("Preferences"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Keeps the user from hiding the toolbar, and with it the buttons that switch panes, through
    // the main window's context menu.
    toolbar->toggleViewAction()->setEnabled(false);
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    for (int i = 0; i < PaneCount; ++i) {
        const PaneInfo &info = kPanes[i];
        const QIcon icon = symbolIcon(info.symbol);
        const QString label = tr(info.label);
        QAction *action = toolbar->addAction(icon, label);
        action->setObjectName(QString::fromLatin1(info.identifier));
        action->setCheckable(true);
        action->setToolTip(label);
        m_group->addAction(action);
        // Toggled, not triggered: a screen reader's toggle of the tool bar button only checks the
        // action. Unchecking the chosen pane's button leaves the pane chosen and checks it again.
        connect(action, &QAction::toggled, this, [this, i](bool checked) {
            if (checked)
                selectControllerAtIndex(i);
            else
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Queued, so it runs after the group has settled. In a switch from General
                        // to Audio, General's uncheck also lands here, finds Audio checked and
                        // does nothing; only when no button is left checked is the shown pane's
                        // button checked again.
                        if (!m_group->checkedAction())
                            m_actions.at(selectedIndex())->setChecked(true);
                    },
                    Qt::QueuedConnection);
        });
        m_actions.append(action);
        m_stack->widget(i)->setObjectName(QString::fromLatin1(info.identifier));
    }

    Settings &settings = Settings::instance();
    resize(640, 420);
    const QByteArray geometry = settings.dataValue(SettingsKeys::preferencesWindowGeometry);
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    // A stored number outside the panes falls back to General, still without being written, as
    // m_restoring is cleared only afterwards.
    selectControllerAtIndex(settings.intValue(SettingsKeys::preferencesSelectedPane));
    m_restoring = false;
}

void PreferencesWindow::showWindow()
{
    show();
    raise();
    activateWindow();
}

void PreferencesWindow::selectControllerAtIndex(int index)
{
    if (index < 0 || index >= PaneCount)
        index = General;
    m_stack->setCurrentIndex(index);
    // Checking an action that was not checked emits toggled, which enters this method once more
    // with the same index; there the action is already checked, so it goes no deeper.
    m_actions.at(index)->setChecked(true);
    if (!m_restoring)
        Settings::instance().setValue(SettingsKeys::preferencesSelectedPane, index);
    if (auto *subtitles = qobject_cast<SubtitlesPreferencesPane *>(m_stack->widget(index)))
        subtitles->initialKeyView()->setFocus();
    else if (auto *search = qobject_cast<PreferencesSearchPane *>(m_stack->widget(index)))
        search->initialKeyView()->setFocus();
}

int PreferencesWindow::selectedIndex() const { return m_stack->currentIndex(); }

QWidget *PreferencesWindow::pane(int index) const { return m_stack->widget(index); }

QAction *PreferencesWindow::toolbarAction(int index) const { return m_actions.value(index); }

void PreferencesWindow::saveGeometry() const
{
    // Move and resize events also come while the window is being set up or is hidden, and those
    // frames are not stored. The qualified name is needed because this method hides the inherited
    // one that returns the frame.
    if (!m_restoring && isVisible())
        Settings::instance().setValue(SettingsKeys::preferencesWindowGeometry, QMainWindow::saveGeometry());
}

void PreferencesWindow::closeEvent(QCloseEvent *event)
{
    saveGeometry();
    QMainWindow::closeEvent(event);
}

void PreferencesWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    saveGeometry();
}

void PreferencesWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    saveGeometry();
}

void editSubtitleStylesInPreferences()
{
    PreferencesWindow *window = PreferencesWindow::shared();
    window->showWindow();
    window->selectControllerAtIndex(PreferencesWindow::Subtitles);
}

void installPreferencesCommand(QMainWindow *window)
{
    QMenu *edit = appMenu(window, AppMenu::Edit);
    QAction *preferences = edit->addAction(QObject::tr("Preferences…"));
    preferences->setMenuRole(QAction::PreferencesRole);
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The window is made when the command first runs, not when the menu is filled, so installing
    // the command in several windows costs no panes.
    QObject::connect(preferences, &QAction::triggered, qApp, [] { PreferencesWindow::shared()->showWindow(); });
}
