// The movie inspector follows the active movie window, commits its edits to the document it
// was showing, and shows the movie's facts.
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "settings/Settings.h"
#include "support/AccessibleNames.h"
#include "support/MovieWindowTest.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/InspectorPanelController.h"
#include "ui/document/MetadataPopover.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Each test gets its own movie windows and its own inspector. The panel is a shared object that
// would otherwise live on from test to test, along with its pending edits.
class InspectorPanelTest : public MovieWindowTest {
protected:
    void SetUp() override
    {
        REQUIRE_FFMPEG();
        MovieWindowTest::SetUp();
    }
    void TearDown() override
    {
        // The panel is released before the base class tears down, while the things the panel
        // refers to are still there.
        InspectorPanelController::releaseShared();
        MovieWindowTest::TearDown();
    }

    // Fetched anew on each use: after a release the next call makes another panel, so a reference
    // kept from before would be invalid.
    static InspectorPanelController &inspector() { return InspectorPanelController::sharedInspectorPanelController(); }

    Document *open(const QString &name) { return openMovie(name); }

    // Activation is only a request to the window system, so this waits up to five seconds for it.
    // Callers assert the result, because the panel follows the active window and later checks
    // would mean nothing without it.
    static bool activate(QWidget *window)
    {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window, 5000);
    }
    // Hides the base class's function of the same name, which returns the window's controller; the
    // tests here need the window itself.
    static DocumentWindow *windowOf(Document *document) { return MovieWindowTest::windowOf(document)->docWindow(); }
};

TEST_F(InspectorPanelTest, FollowsTheActiveWindowAndCommitsToTheFirstDocument)
{
    Document *first = open(QStringLiteral("First.Movie.mkv"));
    Document *second = open(QStringLiteral("Second.Movie.mkv"));
    ASSERT_TRUE(first && second);

    ASSERT_TRUE(activate(windowOf(first)));
    inspector().show(); // shown without taking the focus
    EXPECT_EQ(inspector().inspectedDocument(), first);
    EXPECT_EQ(inspector().titleField()->text(), QStringLiteral("First.Movie"));

    // Edits begun in the panel...
    inspector().titleField()->setFocus();
    // Ctrl+A selects the old title, so the typed text replaces it instead of being added to it.
    QTest::keyClick(inspector().titleField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(inspector().titleField(), QStringLiteral("The First Movie"));
    // Setting the value from code must count as an edit too, just like typing into the title
    // field.
    inspector().offsetField()->setValue(1.5);
    inspector().titleSafeCheckBox()->setChecked(true);
    EXPECT_TRUE(inspector().hasPendingEdits());
    EXPECT_EQ(first->subtitlesTimeOffset(), 0.0); // not yet committed

    // ...go to the first document when the second window becomes active.
    ASSERT_TRUE(activate(windowOf(second)));
    // The panel already shows the second document here, so the edits must have been written to the
    // first one before the switch.
    EXPECT_EQ(inspector().inspectedDocument(), second);
    EXPECT_EQ(first->currentTMDbInfoItem()->title, QStringLiteral("The First Movie"));
    // An export takes its data from the snapshot, so the committed title has to be there as well
    // as in the document.
    EXPECT_EQ(first->exportSnapshot(nullptr).currentTMDbInfoItem->title, QStringLiteral("The First Movie"));
    EXPECT_EQ(first->subtitlesTimeOffset(), 1.5);
    EXPECT_TRUE(first->useTitleSafeArea());
    // The second document is untouched and shown.
    EXPECT_EQ(second->currentTMDbInfoItem()->title, QStringLiteral("Second.Movie"));
    EXPECT_EQ(second->subtitlesTimeOffset(), 0.0);
    EXPECT_FALSE(second->useTitleSafeArea());
    EXPECT_EQ(inspector().titleField()->text(), QStringLiteral("Second.Movie"));
    // Values of the first document must not linger in the fields, or the next commit would write
    // them into the second.
    EXPECT_EQ(inspector().offsetField()->value(), 0.0);
    EXPECT_FALSE(inspector().hasPendingEdits());

    // The panel losing the focus commits as well.
    ASSERT_TRUE(activate(&inspector()));
    // Activating the panel itself must not change what it inspects, or there would be nothing left
    // to edit.
    EXPECT_EQ(inspector().inspectedDocument(), second);
    EXPECT_EQ(InspectorPanelController::toggleTitle(), QStringLiteral("Hide Movie Inspector"));
    inspector().forcedSizeCheckBox()->setChecked(true);
    inspector().forcedWidthField()->setValue(640);
    inspector().forcedHeightField()->setValue(272);
    // The inspected document stays the same this time, so the commit can't come from a switch; it
    // comes from the panel losing the focus.
    ASSERT_TRUE(activate(windowOf(second)));
    // Stops before the optional is read, since reading an empty one is undefined.
    ASSERT_TRUE(second->forcedSizeValue().has_value());
    EXPECT_EQ(*second->forcedSizeValue(), QSizeF(640, 272));
    // Visible but not active: the command brings it to the front.
    EXPECT_EQ(InspectorPanelController::toggleTitle(), QStringLiteral("Show Movie Inspector"));
    // On a panel that is visible behind another window, toggling must not hide it.
    inspector().toggleInspectorPanel();
    EXPECT_TRUE(inspector().isVisible());

    // Closing the inspected document leaves the panel inspecting nothing.
    windowOf(second)->close();
    // The panel may let go of the document a little after the window closes, so this polls for it.
    EXPECT_TRUE(QTest::qWaitFor([] { return inspector().inspectedDocument() != nullptr ? false : true; }, 5000));
}

TEST_F(InspectorPanelTest, ShowsTheMovieFactsAndNamesEveryControl)
{
    Document *document = open(QStringLiteral("Facts.Movie.mkv"));
    ASSERT_TRUE(document);
    ASSERT_TRUE(activate(windowOf(document)));
    InspectorPanelController &panel = inspector();
    // Everything below compares the labels with this document, so a panel showing another one ends
    // the test here.
    ASSERT_EQ(panel.inspectedDocument(), document);
    const QSizeF size = document->asset()->naturalSize();
    EXPECT_EQ(panel.factsLabel(QStringLiteral("fileFact"))->text(), document->fileURL());
    EXPECT_EQ(panel.factsLabel(QStringLiteral("containerFact"))->text(), QStringLiteral("Matroska"));
    // The duration reads as the window's times do.
    EXPECT_EQ(panel.factsLabel(QStringLiteral("durationFact"))->text(),
              QStringLiteral("0:00:%1").arg(qRound(document->asset()->duration()), 2, 10, QLatin1Char('0')));
    // The size is rounded to whole pixels and joined with the multiplication sign, not the letter
    // x.
    EXPECT_EQ(panel.factsLabel(QStringLiteral("pictureSizeFact"))->text(),
              QStringLiteral("%1 × %2").arg(qRound(size.width())).arg(qRound(size.height())));
    EXPECT_TRUE(
        panel.factsLabel(QStringLiteral("frameRateFact"))->text().contains(QStringLiteral("frames per second")));
    EXPECT_FALSE(panel.factsLabel(QStringLiteral("durationFact"))->text().isEmpty());
    // Two mono streams, counted in words: "1 channel(s)" showed the untranslated source text.
    EXPECT_EQ(panel.factsLabel(QStringLiteral("audioStreamsFact"))->text().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("aac, English, 1 channel"), QStringLiteral("aac, French, 1 channel")}));
    // A screen reader reads each value, labelled by its caption.
    QLabel *duration = panel.factsLabel(QStringLiteral("durationFact"));
    // Asks Qt's accessibility layer for the label, the same way a screen reader would get at it.
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(duration);
    ASSERT_NE(spoken, nullptr);
    // The spoken name is the value itself; the caption must reach the reader through the label
    // relation checked next.
    EXPECT_EQ(spoken->text(QAccessible::Name), duration->text());
    QStringList captions;
    for (const auto &relation : spoken->relations(QAccessible::Label))
        captions << relation.first->text(QAccessible::Name);
    // On failure the captions that were found are printed, separated by bars.
    EXPECT_TRUE(captions.contains(QStringLiteral("Duration:"))) << captions.join(QLatin1Char('|')).toStdString();

    // The fields of every group start in one column, with a larger font too.
    panel.showInspectorPanel();
    // Until the panel is exposed its layout may not have its final sizes, and the positions below
    // would be unreliable.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The fields come from different groups, so each group's own layout has to arrive at the same
    // column.
    const QList<QWidget *> fields{panel.titleField(), panel.offsetField(), panel.titleSafeVerticalField(),
                                  panel.forcedWidthField(), duration};
    // 0 stands for the font as it is; the second round doubles it, which widens the captions and
    // would pull the columns apart if each group measured only its own.
    for (const int pointSize : {0, panel.font().pointSize() * 2}) {
        if (pointSize > 0) {
            QFont larger = panel.font();
            larger.setPointSize(pointSize);
            panel.setFont(larger);
        }
        // Layout changes normally wait for the event loop. Activating the panel's layout and then
        // each group's applies them now, so the positions aren't those of the old font.
        panel.layout()->activate();
        for (QWidget *box : panel.findChildren<QGroupBox *>())
            box->layout()->activate();
        // Positions are taken relative to the panel, because an x within one group box can't be
        // compared with an x in another.
        const int column = panel.titleField()->mapTo(&panel, QPoint()).x();
        for (QWidget *field : fields)
            EXPECT_EQ(field->mapTo(&panel, QPoint()).x(), column) << field->objectName().toStdString() << pointSize;
    }

    // The movie window's control bar opens the metadata popover.
    auto *information = AccessibleNames::named<QToolButton>(windowOf(document), QStringLiteral("Movie Information"));
    ASSERT_NE(information, nullptr);
    // The popover is found before the click, so it must exist as a child of the window even while
    // closed.
    auto *popover = windowOf(document)->findChild<MetadataPopover *>();
    ASSERT_NE(popover, nullptr);
    information->click();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->kindPopUp()->currentIndex(), 0);
    EXPECT_EQ(popover->containerViewMovie()->titleTextField()->text(), QStringLiteral("Facts.Movie"));
    popover->hide();

    for (QWidget *widget : panel.findChildren<QWidget *>()) {
        // Line edits inside spin boxes and combo boxes are left out: they are inner parts, and the
        // box around them carries the name.
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
            || qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QPlainTextEdit *>(widget)
            || (qobject_cast<QLineEdit *>(widget) && !qobject_cast<QAbstractSpinBox *>(widget->parentWidget())
                && !qobject_cast<QComboBox *>(widget->parentWidget()))) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
        }
    }
}

TEST_F(InspectorPanelTest, TrackFieldsFollowTheCurrentTrackAndKeepAnUnlistedLanguage)
{
    Document *document = open(QStringLiteral("Tracks.Movie.mkv"));
    ASSERT_TRUE(document);
    const QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    auto write = [&](const QString &name) { return writeFile(name, srt); };
    // The import runs to its end within the call, and an empty result means that there was nothing
    // to report.
    ASSERT_TRUE(document->importSubtitleFilesNow({write(QStringLiteral("Tracks.Movie.en.srt"))}, true).isEmpty());
    ASSERT_TRUE(activate(windowOf(document)));
    inspector().show();
    ASSERT_EQ(inspector().inspectedDocument(), document);
    // The language comes from the ".en" in the file name; the content says nothing about it.
    EXPECT_EQ(inspector().languagePopUp()->currentData().toString(), QStringLiteral("en"));

    // A track that becomes current while an edit is pending shows its own language, and the
    // commit leaves it and its reading alone.
    inspector().offsetField()->setValue(2);
    // The next import has to happen while an edit is still open, so this makes sure that one is.
    ASSERT_TRUE(inspector().hasPendingEdits());
    ASSERT_TRUE(document->importSubtitleFilesNow({write(QStringLiteral("Tracks.Movie.fr.srt"))}, true).isEmpty());
    const FFSubtitleTrackPtr french = document->asset()->currentSubtitleTrack();
    ASSERT_TRUE(french && french->languageCode() == QStringLiteral("fr"));
    // The pop-up must follow the new track despite the pending edit. If it still said "en", the
    // commit below would write English onto the French track.
    EXPECT_EQ(inspector().languagePopUp()->currentData().toString(), QStringLiteral("fr"));
    inspector().commitEditing();
    EXPECT_EQ(document->subtitlesTimeOffset(), 2.0);
    // The same track object is still current, so the commit didn't replace it by reading the file
    // again.
    EXPECT_EQ(document->asset()->currentSubtitleTrack(), french);
    EXPECT_EQ(french->languageCode(), QStringLiteral("fr"));

    // A code the language list doesn't hold is shown as it is and survives another edit.
    document->setSubtitleTrackLanguage(french, QStringLiteral("qaa"));
    EXPECT_EQ(inspector().languagePopUp()->currentData().toString(), QStringLiteral("qaa"));
    // The edit touches only the offset, yet the commit goes through the whole panel, so an
    // unlisted code could be lost here by falling back to a listed one.
    inspector().offsetField()->setValue(3);
    inspector().commitEditing();
    EXPECT_EQ(document->subtitlesTimeOffset(), 3.0);
    EXPECT_EQ(document->asset()->currentSubtitleTrack()->languageCode(), QStringLiteral("qaa"));
    // Back to a listed code: the stand-in entry goes.
    document->setSubtitleTrackLanguage(french, QStringLiteral("de"));
    EXPECT_EQ(inspector().languagePopUp()->currentData().toString(), QStringLiteral("de"));
    // findData gives -1 when no entry has the code, which shows that the extra entry was removed
    // and not just deselected.
    EXPECT_EQ(inspector().languagePopUp()->findData(QStringLiteral("qaa")), -1);
}

TEST_F(InspectorPanelTest, ComesBackAfterARelaunchAsItWasLeft)
{
    // The guard runs on every way out, a failed assertion included, so later tests don't find a
    // stored place or a panel marked as visible.
    const auto forget = qScopeGuard([] {
        Settings::instance().remove(SettingsKeys::inspectorWindowGeometry);
        Settings::instance().remove(SettingsKeys::inspectorWindowVisible);
    });
    // Shown at quit: shown again at launch, in the same place.
    inspector().showInspectorPanel();
    inspector().setGeometry(QRect(210, 130, 360, 520));
    // The geometry is read back rather than assumed, because the window system may have adjusted
    // what was asked for.
    const QRect frame = inspector().geometry();
    InspectorPanelController::releaseShared();
    // Releasing the panel plays the part of quitting. It must be gone here, or the next steps
    // would only look at the old one.
    EXPECT_FALSE(InspectorPanelController::sharedInstanceExists());
    InspectorPanelController::restoreWindowAtLaunch();
    ASSERT_TRUE(InspectorPanelController::sharedInstanceExists());
    EXPECT_TRUE(inspector().isInspectorVisible());
    // The new panel can have this frame only from the settings, since the old panel no longer
    // exists.
    EXPECT_EQ(inspector().geometry(), frame);

    // Hidden at quit: not made at launch.
    inspector().hideInspectorPanel();
    // Hiding comes before the release, so what is stored this time is a hidden panel.
    InspectorPanelController::releaseShared();
    InspectorPanelController::restoreWindowAtLaunch();
    // Asked through the existence check, because calling inspector() would itself make a panel.
    EXPECT_FALSE(InspectorPanelController::sharedInstanceExists());
}

} // namespace
