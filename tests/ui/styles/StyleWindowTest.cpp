// A movie window's style controls: the pop-ups and the Subtitles menu apply styles and sizes
// to the document's current track, and a new current library style reaches the open window's
// tracks and redraws them.
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "settings/Settings.h"
#include "styles/SubtitleStyleLibrary.h"
#include "support/AccessibleNames.h"
#include "support/TestMedia.h"
#include "ui/app/PreferencesWindow.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/DocumentWindowMenus.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/styles/SubtitleStyleControls.h"
#include "ui/widgets/AppMenus.h"

#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

FFSubtitleStylePtr named(const QString &uid, double size)
{
    auto style = FFSubtitleStyle::defaultSubtitleStyle();
    style->uid = uid;
    style->name = uid;
    style->fontSize = size;
    return style;
}

QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction *inner = findAction(action->menu(), text))
                return inner;
    }
    return nullptr;
}

TEST(StyleWindowTest, WindowControlsAndCurrentStyleReachTheDrawnTracks)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    Settings &settings = Settings::instance();
    settings.setValue(SettingsKeys::autoPlayOnOpen, false);
    settings.setValue(SettingsKeys::loadEmbeddedSubtitles, false);
    settings.setValue(SettingsKeys::automaticallyFetchMetadata, false);
    SubtitleStyleLibrary &library = SubtitleStyleLibrary::shared();
    library.setStyles({named("a", 30), named("b", 42)});
    library.setCurrentStyle(named("a", 30));

    QTemporaryDir dir;
    const QString movie = dir.filePath("Film.mp4");
    ASSERT_TRUE(QFile::copy(TestMedia::standardMovie(), movie));
    QFile srt(dir.filePath("Other.srt"));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,000 --> 00:00:05,000\nHello\n");
    srt.close();

    DocumentController &controller = DocumentController::sharedDocumentController();
    // As the application does: movie windows open the style library in the preferences.
    controller.setSubtitleStylesEditor(&editSubtitleStylesInPreferences);
    Document *document = controller.openDocument(movie);
    ASSERT_TRUE(document);
    DocumentWindowController *windowController = controller.windowControllerFor(document);
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowController->playerIsSetUp(); }, 20000));

    DocumentWindow *window = windowController->docWindow();
    // The style and size pop-ups live in the tools popover.
    windowController->menus()->toggleToolsPopover();
    auto *controls = window->findChild<SubtitleStyleControls *>();
    ASSERT_TRUE(controls);
    EXPECT_TRUE(AccessibleNames::unnamedControls(controls).isEmpty())
        << AccessibleNames::unnamedControls(controls).join(", ").toStdString();
    auto *size = AccessibleNames::find<QComboBox>(window, "Subtitle Size");
    auto *style = AccessibleNames::find<QComboBox>(window, "Subtitle Style");
    ASSERT_TRUE(size && style);
    // Without a subtitle track there is nothing to style.
    EXPECT_FALSE(style->isEnabled());
    EXPECT_FALSE(size->isEnabled());

    ASSERT_TRUE(document->importSubtitleFilesNow({srt.fileName()}, true).isEmpty());
    // Each change makes a new version of the track: read the current one each time.
    auto track = [document] { return document->asset()->currentSubtitleTrack(); };
    ASSERT_TRUE(track());
    EXPECT_EQ(track()->subtitleStyle()->uid, "a");
    // The pop-ups show the track's style and size, not a blank.
    EXPECT_TRUE(style->isEnabled());
    EXPECT_TRUE(size->isEnabled());
    EXPECT_EQ(style->currentText(), "a");
    EXPECT_EQ(size->currentText(), "Medium");
    QSignalSpy redraws(document, &Document::subtitleStyleChanged);

    // A new current library style reaches the open window's track at once.
    library.setCurrentStyle(named("b", 42));
    EXPECT_EQ(track()->subtitleStyle()->uid, "b");
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(style->currentText(), "b");
    EXPECT_EQ(size->currentText(), "Extra Large");

    // The size pop-up and the style pop-up.
    ASSERT_EQ(style->count(), 2);
    size->setCurrentIndex(0);
    Q_EMIT size->activated(0);
    EXPECT_EQ(track()->subtitleStyle()->fontSize, 18);
    Q_EMIT style->activated(0);
    EXPECT_EQ(track()->subtitleStyle()->uid, "a");
    EXPECT_EQ(redraws.count(), 3);
    EXPECT_EQ(size->currentText(), "Medium");

    // The Subtitles menu.
    QMenu *menu = appMenu(window, AppMenu::Subtitles);
    ASSERT_TRUE(findAction(menu, "Very Large"));
    findAction(menu, "Very Large")->trigger();
    EXPECT_EQ(track()->subtitleStyle()->fontSize, 48);
    findAction(menu, "Edit Subtitle Styles…")->trigger();
    ASSERT_TRUE(PreferencesWindow::exists());
    EXPECT_TRUE(PreferencesWindow::shared()->isVisible());
    EXPECT_EQ(PreferencesWindow::shared()->selectedIndex(), PreferencesWindow::Subtitles);
    PreferencesWindow::shared()->close();

    controller.closeAllDocuments();
}

} // namespace
