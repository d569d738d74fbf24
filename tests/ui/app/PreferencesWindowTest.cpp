// The preferences window and its panes: the toolbar, the remembered pane, the export folder,
// the switches, the font label, the search languages and the update check.
#include "ui/app/PreferencesWindow.h"
#include "app/Defaults.h"
#include "app/UpdateFeed.h"
#include "settings/ExportFolder.h"
#include "settings/Settings.h"
#include "support/AccessibleNames.h"
#include "ui/app/PreferencesAudioPane.h"
#include "ui/app/PreferencesGeneralPane.h"
#include "ui/app/PreferencesSearchPane.h"
#include "ui/app/PreferencesUpdatesPane.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Works the preferences window and its panes through their controls, mostly found by accessible
// name, and reads the results back from the shared Settings object. Where a pane would show a
// dialog or open a folder, a static hook is replaced by a lambda that records the call or gives a
// fixed answer. These hooks outlive the pane and some lambdas capture locals by reference, so a
// test empties its hooks when it is done with them. Stored values that a pane has to show are
// written before that pane is built.
TEST(PreferencesWindowTest, FivePanesInOrderOneWindowRememberingItsPane)
{
    // Written before shared() is called in this test: the window then has to come up with pane 3,
    // which is Search in the order below.
    Settings::instance().setValue(SettingsKeys::preferencesSelectedPane, 3);
    PreferencesWindow *window = PreferencesWindow::shared();
    EXPECT_EQ(PreferencesWindow::shared(), window);
    EXPECT_EQ(window->windowTitle(), "Preferences");
    EXPECT_EQ(window->selectedIndex(), 3);
    const char *labels[] = {"General", "Audio", "Subtitles", "Search", "Updates"};
    // Both arrays are indexed up to PaneCount, so they must grow with it and keep the same order.
    // An identifier can't be derived from its label: Audio goes with "PlaybackPreferences".
    const char *identifiers[]
        = {"GeneralPreferences", "PlaybackPreferences", "Subtitles", "SubtitleSearch", "SoftwareUpdates"};
    for (int i = 0; i < PreferencesWindow::PaneCount; ++i) {
        QAction *action = window->toolbarAction(i);
        EXPECT_EQ(action->text(), labels[i]);
        EXPECT_EQ(action->objectName(), identifiers[i]);
        EXPECT_EQ(PreferencesWindow::paneIdentifier(i), identifiers[i]);
        EXPECT_FALSE(action->icon().isNull()) << labels[i];
        action->trigger();
        EXPECT_EQ(window->selectedIndex(), i);
        EXPECT_EQ(window->pane(i)->objectName(), identifiers[i]);
    }
    // The loop ended on the last pane, so the remembered index has moved from 3 to 4.
    EXPECT_EQ(Settings::instance().intValue(SettingsKeys::preferencesSelectedPane), 4);
    // A screen reader toggles a pane's tool bar button through its accessible action: the pane
    // follows, and toggling the chosen pane's button again leaves it chosen.
    auto *toolbar = window->findChild<QToolBar *>();
    ASSERT_TRUE(toolbar);
    // Going to 1 and then 0 changes the pane each time. The second 0 toggles a button that is
    // already checked, which a checkable button on its own would answer by unchecking itself.
    for (int i : {1, 0, 0}) {
        // The accessible interface belongs to the button the tool bar made for the action, not to
        // the action, hence the way through widgetForAction().
        QAccessibleInterface *button
            = QAccessible::queryAccessibleInterface(toolbar->widgetForAction(window->toolbarAction(i)));
        ASSERT_TRUE(button && button->actionInterface()) << i;
        button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCoreApplication::processEvents();
        EXPECT_EQ(window->selectedIndex(), i);
        EXPECT_TRUE(window->toolbarAction(i)->isChecked()) << i;
        EXPECT_TRUE(button->state().checked) << i;
    }
    window->showWindow();
    window->resize(700, 500);
    // The geometry has to be stored while the window is still open, not just when it closes.
    EXPECT_FALSE(Settings::instance().dataValue(SettingsKeys::preferencesWindowGeometry).isEmpty());
    // The last toggle left General chosen, so arriving at Subtitles shows that this call changes
    // the pane of the shared window.
    editSubtitleStylesInPreferences();
    EXPECT_EQ(window->selectedIndex(), PreferencesWindow::Subtitles);
    for (int i = 0; i < PreferencesWindow::PaneCount; ++i)
        EXPECT_TRUE(AccessibleNames::unnamedControls(window->pane(i)).isEmpty())
            << i << ": " << AccessibleNames::unnamedControls(window->pane(i)).join(", ").toStdString();
    window->close();

    // The command: Edit ▸ Preferences… (Ctrl+,).
    QMainWindow main;
    installPreferencesCommand(&main);
    QAction *command = nullptr;
    // The whole text is compared, and it ends in the single character "…", not in three dots.
    for (QAction *a : main.findChildren<QAction *>())
        if (a->text() == "Preferences…")
            command = a;
    ASSERT_TRUE(command);
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    command->trigger();
    // The window was closed above and is reached through the same pointer here, so closing must
    // hide the shared window and not delete it.
    EXPECT_TRUE(window->isVisible());
    window->close();
}

TEST(PreferencesGeneralPaneTest, ExportFolderPathOpensItsPartsAndRefusesUnwritableFolders)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("Exports");
    ASSERT_TRUE(QDir().mkpath(good));
    QStringList opened;
    QStringList refusals;
    PreferencesGeneralPane::folderOpener = [&](const QString &f) { opened << f; };
    PreferencesGeneralPane::refusalPresenter = [&](QWidget *, const QString &m, const QString &) { refusals << m; };
    // The picker gives the same folder whatever it is called with, as if the user had chosen it.
    PreferencesGeneralPane::folderPicker = [&](QWidget *, const QString &) { return good; };
    PreferencesGeneralPane pane;
    AccessibleNames::find<QPushButton>(&pane, "Choose…")->click();
    // The setting holds the folder in encoded form, so it is decoded before the comparison.
    EXPECT_EQ(decodeExportDirURL(Settings::instance().dataValue(SettingsKeys::exportDirURLAsData)), good);
    ASSERT_EQ(pane.pathComponents().last(), good);
    AccessibleNames::find<QToolButton>(&pane, "Exports")->click();
    // Index 0 is the first part of the path, the root. Together with the click on the last part,
    // "Exports", the opener receives the full folder and then "/".
    pane.handlePathControlClick(0);
    EXPECT_EQ(opened, QStringList({good, "/"}));

    // Opening the file for writing below creates file.txt, while "missing" stays absent, so the
    // list holds a path that doesn't exist and one that is not a folder.
    QStringList refused = {dir.filePath("missing"), dir.filePath("file.txt")};
    QFile file(refused[1]);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    if (geteuid() != 0) { // permissions don't bind the superuser
        const QString locked = dir.filePath("Locked");
        QDir().mkpath(locked);
        // The owner can still list and enter this folder but not create files in it.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        refused << locked;
    }
    for (const QString &folder : refused) {
        EXPECT_FALSE(pane.chooseExportFolder(folder)) << folder.toStdString();
        // A refusal must leave the earlier good folder in the settings, not clear it.
        EXPECT_EQ(decodeExportDirURL(Settings::instance().dataValue(SettingsKeys::exportDirURLAsData)), good);
    }
    // One message for each refused folder: three normally, two when the test runs as superuser and
    // the locked folder is left out.
    EXPECT_EQ(refusals.size(), refused.size());
    // value(0) gives an empty string when no refusal was recorded, so the check fails without
    // reading past the end of the list.
    EXPECT_TRUE(refusals.value(0).contains("can’t be used for exports"));
    PreferencesGeneralPane::folderOpener = {};
    PreferencesGeneralPane::refusalPresenter = {};
    PreferencesGeneralPane::folderPicker = {};

    // The switches write their settings; the key is masked.
    const std::pair<const char *, SettingKey> switches[] = {
        {"Open new windows in the center of the screen", SettingsKeys::centerNewWindows},
        {"Look up movie information online", SettingsKeys::automaticallyFetchMetadata},
        {"Play movies when they open", SettingsKeys::autoPlayOnOpen},
        {"Load subtitle files beside the movie", SettingsKeys::loadExternalSubtitles},
        {"Load subtitles inside the movie", SettingsKeys::loadEmbeddedSubtitles},
        {"Play when entering full screen", SettingsKeys::autoPlayOnFullscreen},
        {"Scroll wheel changes the volume", SettingsKeys::mouseScrollToControlVolume},
        {"Remember subtitle offset per movie", SettingsKeys::rememberSubtitlesTimeOffset},
    };
    for (const auto &[name, key] : switches) {
        auto *box = AccessibleNames::find<QCheckBox>(&pane, name);
        ASSERT_TRUE(box) << name;
        // Comparing with the value before the click makes the check independent of the setting's
        // default. The setting stays flipped afterwards.
        const bool before = Settings::instance().boolValue(key);
        box->click();
        EXPECT_EQ(Settings::instance().boolValue(key), !before) << name;
    }
    EXPECT_EQ(AccessibleNames::find<QLineEdit>(&pane, "TMDb API Key")->echoMode(), QLineEdit::Password);
}

// The keyboard goes through the export folder as it is laid out: the path's buttons, then
// "Choose…", then the switches below, also after the buttons were made again for another folder.
TEST(PreferencesGeneralPaneTest, KeyboardFollowsTheLayout)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Exports");
    ASSERT_TRUE(QDir().mkpath(folder));
    // In a window with controls before and after it, as the preferences window has.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit(&window));
    // Created on the heap because the window is its parent and deletes it; the reference below is
    // just a shorter way to use it.
    auto *panePointer = new PreferencesGeneralPane(&window);
    PreferencesGeneralPane &pane = *panePointer;
    layout->addWidget(panePointer);
    layout->addWidget(new QLineEdit(&window));
    window.show();
    window.activateWindow();
    // Key presses are sent to QApplication::focusWidget(), which is null unless a window of the
    // program is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Choosing a folder makes the path's buttons anew. Qt puts new widgets at the end of the focus
    // chain, so the pane has to move them back before "Choose…" for the order below to hold.
    ASSERT_TRUE(pane.chooseExportFolder(folder));
    QCoreApplication::processEvents(); // the new buttons are shown as the layout settles

    auto *root = AccessibleNames::find<QToolButton>(&pane, "/");
    ASSERT_TRUE(root);
    root->setFocus(Qt::TabFocusReason);
    QStringList forward{QApplication::focusWidget()->accessibleName()};
    // The first name is already in the list. A path of four parts, such as "/", "tmp", "x" and
    // "Exports", takes five Tabs: three to the other parts, one to "Choose…" and one to the first
    // switch, giving six names in all.
    for (qsizetype i = 0; i < pane.pathComponents().size() + 1; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << QApplication::focusWidget()->accessibleName();
    }
    QStringList expected;
    // The root is kept as it is because QFileInfo gives "/" an empty file name.
    for (const QString &component : pane.pathComponents())
        expected << (component == "/" ? component : QFileInfo(component).fileName());
    expected << "Choose…"
             << "Open new windows in the center of the screen";
    EXPECT_EQ(forward, expected);

    // Two steps back from the first switch pass "Choose…" and end on the last part of the path.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Exports");
}

TEST(PreferencesAudioPaneTest, FontLabelIsNameAndWholeSize)
{
    // The size is cut, not rounded: 24.7 gives 24 and 0.5 gives 0.
    const std::tuple<const char *, double, const char *> cases[]
        = {{"Helvetica", 24.7, "Helvetica, 24"}, {"DejaVu Sans", 12, "DejaVu Sans, 12"}, {"X", 0.5, "X, 0"}};
    for (const auto &[font, size, label] : cases) {
        Settings::instance().setValue(SettingsKeys::subtitleFont, font);
        Settings::instance().setValue(SettingsKeys::subtitleFontSize, size);
        EXPECT_EQ(PreferencesAudioPane::subtitleFontName(), label);
    }
    PreferencesAudioPane pane;
    // An optional that holds a font counts as a choice made. Its size of 31 differs from the 0.5
    // stored by the last case, so the check below can tell that the click had an effect.
    PreferencesAudioPane::fontPicker = [](const QFont &, QWidget *) {
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPointSizeF(31);
        return std::optional<QFont>(f);
    };
    AccessibleNames::find<QPushButton>(&pane, "Select Font")->click();
    PreferencesAudioPane::fontPicker = {};
    EXPECT_EQ(Settings::instance().doubleValue(SettingsKeys::subtitleFontSize), 31);
    EXPECT_EQ(pane.fontLabelText(), PreferencesAudioPane::subtitleFontName());
    EXPECT_TRUE(pane.fontLabelText().endsWith(", 31"));
}

TEST(PreferencesSearchPaneTest, RemovalsKeepAtLeastOneLanguage)
{
    struct Case {
        QStringList stored;
        QList<int> selected;
        QStringList expected;
        bool alert;
    };
    // Removal is all or nothing: with "sv" and "en" both selected, both stay and the alert
    // appears, instead of one being spared. An empty selection changes nothing and raises no
    // alert.
    const Case cases[] = {
        {{"sv", "en"}, {1}, {"sv"}, false},         {{"sv"}, {0}, {"sv"}, true},
        {{"sv", "en"}, {0, 1}, {"sv", "en"}, true}, {{"sv", "en", "de"}, {0, 2}, {"en"}, false},
        {{"sv", "en"}, {}, {"sv", "en"}, false},
    };
    QStringList alerts;
    // Message and explanation are joined with a bar, so one comparison covers both texts and the
    // number of alerts.
    PreferencesSearchPane::alertPresenter
        = [&](QWidget *, const QString &m, const QString &i) { alerts << m + "|" + i; };
    for (const Case &c : cases) {
        alerts.clear();
        Settings::instance().setValue(SettingsKeys::searchSubtitleLanguages, c.stored);
        PreferencesSearchPane pane;
        ASSERT_EQ(pane.tableView()->count(), c.stored.size());
        // The selection adds up only if the list allows several rows at once; otherwise selecting
        // rows 0 and 2 would leave just row 2 selected.
        for (int row : c.selected)
            pane.tableView()->item(row)->setSelected(true);
        AccessibleNames::find<QPushButton>(&pane, "Remove")->click();
        EXPECT_EQ(Settings::instance().stringListValue(SettingsKeys::searchSubtitleLanguages), c.expected)
            << c.stored.join(',').toStdString();
        EXPECT_EQ(alerts,
                  c.alert ? QStringList{"Hello there!|You need at least one language to be able to search."}
                          : QStringList())
            << c.stored.join(',').toStdString();
        EXPECT_EQ(pane.tableView()->count(), c.expected.size());
    }
    PreferencesSearchPane::alertPresenter = {};

    // Adding from the pop-up appends the language's code, even one already listed.
    Settings::instance().setValue(SettingsKeys::searchSubtitleLanguages, QStringList{"sv"});
    PreferencesSearchPane pane;
    const int svIndex = pane.languagePopup()->findText(QLocale(QLocale::Swedish).languageToString(QLocale::Swedish));
    // findText() gives -1 when the pop-up has no such name. Swedish may be absent and is then
    // skipped, while English below is required.
    if (svIndex >= 0) {
        pane.languagePopup()->setCurrentIndex(svIndex);
        AccessibleNames::find<QPushButton>(&pane, "Add")->click();
    }
    const int enIndex = pane.languagePopup()->findText(QLocale::languageToString(QLocale::English));
    ASSERT_GE(enIndex, 0);
    pane.languagePopup()->setCurrentIndex(enIndex);
    AccessibleNames::find<QPushButton>(&pane, "Add")->click();
    const QStringList list = Settings::instance().stringListValue(SettingsKeys::searchSubtitleLanguages);
    // The list is "sv", "sv", "en" or, without Swedish in the pop-up, "sv", "en", so the test
    // looks at the last entry and not at a fixed length.
    EXPECT_EQ(list.last(), "en");
    EXPECT_EQ(pane.tableView()->count(), list.size());
}

TEST(PreferencesUpdatesPaneTest, NoFeedSaysSoAndANewerVersionShowsItsNotes)
{
    PreferencesUpdatesPane pane;
    pane.setFeed(new UpdateFeed(QUrl()));
    EXPECT_TRUE(pane.statusText().contains("no update feed"));
    EXPECT_FALSE(AccessibleNames::find<QPushButton>(&pane, "Check Now")->isEnabled());
    // Called directly because a disabled button ignores clicks: the pane itself must not start a
    // check without a feed address.
    pane.checkNow();
    EXPECT_FALSE(pane.feed()->isChecking());

    QTemporaryDir dir;
    QFile feed(dir.filePath("feed.json"));
    ASSERT_TRUE(feed.open(QIODevice::WriteOnly));
    // The version has to be higher than the program's own for the pane to announce it.
    feed.write(R"({"version": "99.1", "releaseNotesURL": "https://example.org/notes"})");
    // Closing writes the buffered text to disk before the feed reads the file.
    feed.close();
    pane.setFeed(new UpdateFeed(QUrl::fromLocalFile(feed.fileName())));
    auto *check = AccessibleNames::find<QPushButton>(&pane, "Check Now");
    ASSERT_TRUE(check->isEnabled());
    check->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.statusText().contains("99.1"); }, 10000));
    EXPECT_EQ(pane.statusText(), "Version 99.1 is available.");
    EXPECT_TRUE(pane.releaseNotesLink()->text().contains("https://example.org/notes"));
    // The pane is not shown in this test, so isVisible() would be false in any case; isHidden()
    // tells whether the link itself was hidden.
    EXPECT_FALSE(pane.releaseNotesLink()->isHidden());
}

} // namespace
