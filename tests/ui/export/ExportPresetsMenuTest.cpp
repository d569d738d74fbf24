// The export preset menus: separators, folder headings, indented presets with their icons and
// descriptions, presets larger than the movie marked, and the pop-up and Export menu of a
// movie window reaching the same items by name.
#include "ui/export/QVMenuForBindings.h"

#include "export/ExportStarter.h"
#include "ui/document/DocumentWindow.h"
#include "ui/export/ExportControls.h"
#include "ui/widgets/AppMenus.h"

#include "ExportTestSupport.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QToolButton>

using namespace ExportTestSupport;

namespace {

// Scans the menu's own actions for an exact text match and returns the first, or null when there
// is none. Submenus are not searched, so an item moved into one would no longer be found.
QAction *itemNamed(const QMenu *menu, const QString &name)
{
    for (QAction *item : menu->actions()) {
        if (item->text() == name)
            return item;
    }
    return nullptr;
}

} // namespace

TEST(QVMenuForBindingsTest, SeparatorTitlesBecomeSeparatorsOthersStayAsTheyAre)
{
    QVMenuForBindings menu(QStringLiteral("List"));
    // "(-" is the title that stands for a separator. It still takes a place in the list, so three
    // titles give three actions and "Two" stays at index 2.
    menu.setItemTitles({QStringLiteral("One"), QStringLiteral("(-"), QStringLiteral("Two")});
    const QList<QAction *> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0)->text(), QStringLiteral("One"));
    EXPECT_TRUE(items.at(1)->isSeparator());
    EXPECT_EQ(items.at(2)->text(), QStringLiteral("Two"));
    // Inserting at an index puts the item there.
    menu.insertItem(new QAction(QStringLiteral("Zero")), 0);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Zero"));
}

TEST(QVExportPresetsMenuTest, HeadingsPresetsAndSeparatorsFromTheList)
{
    const QList<ExportPresetPtr> &presets = presetsArray();
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(presets.isEmpty());
    QVExportPresetsMenuForBindings menu(QStringLiteral("Export"));
    menu.setPresets(presets);
    const QList<QAction *> items = menu.actions();
    // One action per list entry, in list order, lets index i pair each item with its preset below.
    ASSERT_EQ(items.size(), presets.size());
    int headings = 0;
    for (int i = 0; i < items.size(); ++i) {
        const QAction *item = items.at(i);
        const ExportPresetPtr &preset = presets.at(i);
        SCOPED_TRACE(preset->description().toStdString());
        if (preset->isFolderHeading()) {
            ++headings;
            EXPECT_EQ(item->text(), preset->folder);
            EXPECT_FALSE(item->isEnabled());
            EXPECT_FALSE(item->icon().isNull()); // the folder icon
            // The trigger loop further down relies on this property to pick out the headings.
            EXPECT_TRUE(item->property("folderHeading").toBool());
        } else {
            EXPECT_EQ(item->text(), preset->name);
            EXPECT_TRUE(item->isEnabled());
            EXPECT_EQ(item->toolTip(), preset->desc);
            EXPECT_EQ(item->property("indentationLevel").toInt(), 1);
            // Every shipped preset has an icon of our own, drawn at 16 points.
            EXPECT_FALSE(preset->icon.isEmpty());
            EXPECT_FALSE(item->icon().isNull());
            // Dividing out the device pixel ratio keeps the expected size at 16 by 16 on
            // high-density screens, where the pixmap holds more pixels.
            EXPECT_EQ(item->icon().pixmap(16, 16).deviceIndependentSize().toSize(), QSize(16, 16));
            // The list's own preset, shared.
            EXPECT_EQ(QVExportPresetsMenuForBindings::presetOfItem(item).get(), preset.get());
        }
    }
    // Also proves that the heading branch above really ran.
    EXPECT_GE(headings, 2);

    // Items that arrive one by one as description texts.
    ExportPreset separator;
    // The separator travels as text: description() writes the preset out, and the menu has to
    // recognise it from the action's text alone.
    separator.name = QStringLiteral("(-");
    separator.identifier = QStringLiteral("sep");
    menu.insertItem(new QAction(separator.description()), 1);
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    // Text that opens like a description but does not parse keeps its place in the menu as a
    // disabled item with no text, so the raw text is never shown.
    menu.insertItem(new QAction(QStringLiteral("{not json")), 0);
    const QAction *broken = menu.actions().at(0);
    EXPECT_FALSE(broken->isEnabled());
    EXPECT_TRUE(broken->text().isEmpty());

    // Choosing a preset hands it on; a heading hands on nothing.
    ExportPresetPtr chosen;
    QObject::connect(&menu, &QVExportPresetsMenuForBindings::presetChosen,
                     [&chosen](const ExportPresetPtr &preset) { chosen = preset; });
    // Must run before a real preset is triggered: chosen starts null and is never reset, so a
    // heading that handed something on would show up here.
    for (QAction *item : menu.actions()) {
        if (item->property("folderHeading").toBool())
            item->trigger();
    }
    EXPECT_EQ(chosen, nullptr);
    QAction *item720 = itemNamed(&menu, QStringLiteral("H.264 720p"));
    ASSERT_NE(item720, nullptr);
    item720->trigger();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->identifier, QStringLiteral("h264-720p"));
}

TEST(QVExportPresetsMenuTest, PresetsLargerThanTheMovieAreMarkedNotHidden)
{
    // Sets only the height limit that the table varies, plus a placeholder identifier.
    auto preset = [](int maxHeight) {
        ExportPreset p;
        p.identifier = QStringLiteral("p");
        p.maxHeight = maxHeight;
        return p;
    };
    struct Row {
        QSizeF movie;
        int maxHeight;
        bool enlarges;
    };
    // More than a comparison of heights: at a limit of 720, a 640 by 480 movie counts as enlarged,
    // but one more pixel in either direction, 641 by 480 or 640 by 481, does not. An equal height
    // never enlarges, and a limit of 0 never does either.
    const Row rows[] = {
        {{1280, 720}, 1080, true}, {{1920, 1080}, 1080, false}, {{1280, 720}, 720, false},
        {{640, 480}, 720, true},   {{641, 480}, 720, false},    {{640, 481}, 720, false},
        {{320, 240}, 480, true},   {{854, 480}, 480, false},    {{320, 240}, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.maxHeight);
        EXPECT_EQ(presetWouldEnlarge(preset(row.maxHeight), row.movie), row.enlarges);
    }

    QVExportPresetsMenuForBindings menu(QStringLiteral("Export"));
    menu.setPresets(presetsArray());
    // The items already exist at this point, so setting the size has to update them in place.
    menu.setMovieSize(QSizeF(1280, 720));
    QAction *full = itemNamed(&menu, QStringLiteral("H.264 1080p"));
    QAction *hd = itemNamed(&menu, QStringLiteral("H.264 720p"));
    ASSERT_TRUE(full && hd);
    EXPECT_TRUE(full->isVisible());
    EXPECT_TRUE(full->isEnabled());
    EXPECT_TRUE(full->property("enlargesMovie").toBool());
    EXPECT_TRUE(full->font().italic());
    // The tooltip of a marked preset names the movie's size, written with the multiplication sign
    // and not the letter x.
    EXPECT_TRUE(full->toolTip().contains(QStringLiteral("1280 × 720")));
    EXPECT_FALSE(hd->property("enlargesMovie").toBool());
    // A preset that fits keeps its plain description, with nothing added.
    EXPECT_EQ(hd->toolTip(), presetWithIdentifier(presetsArray(), QStringLiteral("h264-720p"))->desc);
}

TEST_F(ExportWindowTest, MovieWindowOffersThePresetsInItsPopupAndExportMenu)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    DocumentWindow *window = controller->docWindow();

    QToolButton *popup = nullptr;
    // The button is found by its accessible name, the one a screen reader announces, so renaming
    // it fails this test.
    for (QToolButton *button : window->controlBar()->findChildren<QToolButton *>()) {
        if (button->accessibleName() == QStringLiteral("Export"))
            popup = button;
    }
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->menu(), nullptr);
    // InstantPopup opens the menu on a plain press, without a separate default action.
    EXPECT_EQ(popup->popupMode(), QToolButton::InstantPopup);
    QMenu *exportMenu = appMenu(window, AppMenu::Export);
    for (const ExportPresetPtr &preset : presetsArray()) {
        // Headings and separators are not choices, so only real presets are looked up in both
        // menus.
        if (preset->isFolderHeading() || preset->isSeparator())
            continue;
        SCOPED_TRACE(preset->name.toStdString());
        EXPECT_NE(itemNamed(popup->menu(), preset->name), nullptr);
        EXPECT_NE(itemNamed(exportMenu, preset->name), nullptr);
    }
    // Pictures are written only when the variable names a folder. The menu has not been opened
    // here, so it is sized to its contents before it is grabbed.
    if (const QString folder = qEnvironmentVariable("LUMIVANE_TEST_GRAB_DIR"); !folder.isEmpty()) {
        popup->menu()->adjustSize();
        popup->menu()->grab().save(QDir(folder).filePath(QStringLiteral("export-menu.png")));
        window->grab().save(QDir(folder).filePath(QStringLiteral("movie-window.png")));
    }
    // The standard movie is 320 by 240: the 720p preset is larger and marked.
    EXPECT_TRUE(itemNamed(exportMenu, QStringLiteral("H.264 720p"))->property("enlargesMovie").toBool());
}
