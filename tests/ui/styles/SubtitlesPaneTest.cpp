// The Subtitles pane: the library listed with the current style selected, and add, edit and
// remove through the editor sheet.
#include "app/Defaults.h"
#include "settings/Settings.h"
#include "styles/SubtitleStyleLibrary.h"
#include "support/AccessibleNames.h"
#include "ui/styles/CreateSubtitleStyleWindowController.h"
#include "ui/styles/SubtitleSampleView.h"
#include "ui/styles/SubtitlesPreferencesPane.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// These tests work the Subtitles pane against the real shared style library and the settings
// behind it. A test first puts the library in the state it needs, then constructs the pane, which
// reads it at once, and drives the pane through its buttons; runEditor carries one editor sheet
// from opening to OK or Cancel. Results are read back from the pane and from the library's decoded
// styles. Settings and library outlive each test, so SetUp removes the stored styles first. Part
// of the selection update is queued, so some checks need the event loop to run.
FFSubtitleStylePtr named(const QString &uid, const QString &name)
{
    auto style = FFSubtitleStyle::defaultSubtitleStyle();
    style->uid = uid;
    style->name = name;
    return style;
}

// Keeps the order and any repeated names, so a comparison also catches a moved or doubled entry.
QStringList names(const QList<FFSubtitleStylePtr> &styles)
{
    QStringList out;
    for (const auto &s : styles)
        out << s->name;
    return out;
}

class SubtitlesPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings &settings = Settings::instance();
        // Defaults are cleared and registered anew, so none from an earlier test in the process
        // remains.
        settings.clearRegisteredDefaults();
        registerDefaults(settings);
        // With both stored values gone, the library falls back to the built-in styles and the
        // default current style.
        settings.remove(SettingsKeys::subtitleStyles);
        settings.remove(SettingsKeys::currentSubtitleStyle);
    }

    // Opens the editor with the pane's button, names the style and ends the sheet.
    static void runEditor(SubtitlesPreferencesPane &pane, const QString &button, const QString &name,
                          const QString &end)
    {
        AccessibleNames::find<QToolButton>(&pane, button)->click();
        CreateSubtitleStyleWindowController *editor = pane.openEditor();
        // A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(editor);
        auto *field = AccessibleNames::find<QLineEdit>(editor, "Name");
        // When editing, the field already holds the old name, which has to go before the new one
        // is typed.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, name);
        AccessibleNames::find<QPushButton>(editor, end)->click();
        QCoreApplication::processEvents(); // the selection follows through a call queued for the main loop
    }

    // The one library of the process, which the pane uses as well; a change made here is what the
    // pane sees.
    SubtitleStyleLibrary &library = SubtitleStyleLibrary::shared();
};

TEST_F(SubtitlesPaneTest, FirstLaunchListsTheBuiltInsWithTheDefaultSelected)
{
    SubtitlesPreferencesPane pane;
    const auto builtIns = SubtitleStyleLibrary::builtInStyles();
    // The rows below are read by index, so a wrong count must end the test first.
    ASSERT_EQ(pane.tableView()->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pane.tableView()->item(i)->text(), builtIns[i]->name);
        EXPECT_FALSE(pane.tableView()->item(i)->icon().isNull());
    }
    EXPECT_EQ(pane.selectionIndex(), 0);
    EXPECT_EQ(pane.sampleView()->currentSubtitleStyle()->uid, builtIns[0]->uid);
    EXPECT_TRUE(AccessibleNames::unnamedControls(&pane).isEmpty())
        << AccessibleNames::unnamedControls(&pane).join(", ").toStdString();
}

TEST_F(SubtitlesPaneTest, DamagedLibraryResetsAndTheStoredCurrentStyleIsSelectedWhenListed)
{
    // Bytes that don't decode as a style list; they have to be stored before the pane is built,
    // because building it loads the library.
    Settings::instance().setValue(SettingsKeys::subtitleStyles, QByteArray("garbage"));
    Settings::instance().setValue(SettingsKeys::currentSubtitleStyle,
                                  FFSubtitleStyle::classicSubtitleStyle()->encodeToData());
    SubtitlesPreferencesPane pane;
    EXPECT_EQ(pane.tableView()->count(), 3);
    EXPECT_EQ(pane.selectionIndex(), 1); // the style current before the reset
    // The reset also makes the default style current in the library, while the pane selected its
    // row by the classic style stored before.
    EXPECT_EQ(library.currentStyle()->uid, FFSubtitleStyle::defaultSubtitleStyle()->uid);
}

TEST_F(SubtitlesPaneTest, AddAcceptedAppendsSelectsAndMakesItCurrent)
{
    SubtitlesPreferencesPane pane;
    pane.show();
    // Connected before the editor runs, so no announcement is missed.
    QSignalSpy announced(&library, &SubtitleStyleLibrary::currentSubtitleStyleChanged);
    runEditor(pane, "Add Style", "Big", "OK");
    const auto styles = *library.decodedStyles();
    // Three built-ins and the new style: adding to a library that was never stored keeps the
    // built-ins.
    ASSERT_EQ(styles.size(), 4);
    EXPECT_EQ(styles.last()->name, "Big");
    // The new style needs a uid of its own, or selecting and removing by uid would hit a built-in.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(styles[i]->uid, styles.last()->uid);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.selectionIndex() == 3; }, 2000));
    EXPECT_EQ(library.currentStyle()->uid, styles.last()->uid);
    // At least one, as the number of announcements for one addition is not fixed.
    EXPECT_GE(announced.count(), 1);
    EXPECT_EQ(pane.tableView()->item(3)->text(), "Big");
}

TEST_F(SubtitlesPaneTest, AddCancelledStoresNothing)
{
    SubtitlesPreferencesPane pane;
    pane.show();
    QSignalSpy announced(&library, &SubtitleStyleLibrary::currentSubtitleStyleChanged);
    runEditor(pane, "Add Style", "Never", "Cancel");
    // Not even an unchanged list may be written: the library still comes from the defaults.
    EXPECT_FALSE(Settings::instance().hasStoredValue(SettingsKeys::subtitleStyles));
    EXPECT_EQ(pane.tableView()->count(), 3);
    EXPECT_EQ(announced.count(), 0);
}

TEST_F(SubtitlesPaneTest, EditRenamesInPlaceAndCancelPutsTheEntryBack)
{
    library.setStyles({named("a", "A"), named("b", "B")});
    library.setCurrentStyle(named("b", "B"));
    SubtitlesPreferencesPane pane;
    pane.show();
    ASSERT_EQ(pane.selectionIndex(), 1);
    // The editor changes the style object while typing, so Cancel has to restore it; the pane's
    // list and the stored one are both checked.
    runEditor(pane, "Edit Style", "Changed", "Cancel");
    EXPECT_EQ(names(pane.arrangedStyles()), QStringList({"A", "B"}));
    EXPECT_EQ(names(*library.decodedStyles()), QStringList({"A", "B"}));

    runEditor(pane, "Edit Style", "Renamed", "OK");
    EXPECT_EQ(names(*library.decodedStyles()), QStringList({"A", "Renamed"}));
    // The current style is stored apart from the list, so the rename must reach it too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.currentStyle()->name == "Renamed"; }, 2000));
    EXPECT_EQ(pane.selectionIndex(), 1);
}

// Two styles share a name, so the check compares uids: of a, b and c, removing the selected b must
// leave a and c. Removal by name could take a instead, or both.
TEST_F(SubtitlesPaneTest, RemoveTakesOnlyTheSelectedOfTwoSameNamedStyles)
{
    library.setStyles({named("a", "Same"), named("b", "Same"), named("c", "Other")});
    library.setCurrentStyle(named("b", "Same"));
    SubtitlesPreferencesPane pane;
    ASSERT_EQ(pane.selectionIndex(), 1);
    AccessibleNames::find<QToolButton>(&pane, "Remove Style")->click();
    QStringList uids;
    // Copied into a variable first, so the list stays alive while the loop runs over it.
    const auto remaining = *library.decodedStyles();
    for (const auto &s : remaining)
        uids << s->uid;
    EXPECT_EQ(uids, QStringList({"a", "c"}));
    // Whatever is selected after the reload is current.
    ASSERT_GE(pane.selectionIndex(), 0);
    EXPECT_EQ(library.currentStyle()->uid, pane.arrangedStyles().at(pane.selectionIndex())->uid);

    // Remove everything, then edit and remove with nothing selected: nothing happens.
    pane.removeSubtitleStyle();
    // Two styles were left, so this second call empties the library.
    pane.removeSubtitleStyle();
    EXPECT_TRUE(library.decodedStyles()->isEmpty());
    // An index of -1 stands for no selection, which the two calls below must tolerate.
    EXPECT_EQ(pane.selectionIndex(), -1);
    pane.removeSubtitleStyle();
    pane.editSubtitleStyle();
    // With nothing selected, edit opens no sheet and openEditor() gives null.
    EXPECT_FALSE(pane.openEditor());
    // Edit and remove have nothing to act on and are off; add still works and turns them on.
    EXPECT_FALSE(AccessibleNames::find<QToolButton>(&pane, "Edit Style")->isEnabled());
    EXPECT_FALSE(AccessibleNames::find<QToolButton>(&pane, "Remove Style")->isEnabled());
    pane.show();
    runEditor(pane, "Add Style", "New", "OK");
    // The first style added to an empty library lands in row 0 and is selected, which turns the
    // two buttons on again.
    ASSERT_EQ(pane.selectionIndex(), 0);
    EXPECT_TRUE(AccessibleNames::find<QToolButton>(&pane, "Edit Style")->isEnabled());
    EXPECT_TRUE(AccessibleNames::find<QToolButton>(&pane, "Remove Style")->isEnabled());
}

} // namespace
