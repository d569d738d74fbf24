// Subtitle tracks in a movie window: the open panel and its encodings menu, drops, files
// changed on disk, rejections, the success alert, the track chooser and its actions.
#include "app/ReferenceTables.h"
#include "document/Document.h"
#include "document/SubtitleFileWatcher.h"
#include "platform/reelcore/SubtitlePictureSource.h"
#include "settings/Settings.h"
#include "subtitles/formats/SubtitleFormatTable.h"
#include "support/MovieWindowTest.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/LanguagePicker.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/TrackChooserPopover.h"
#include "ui/widgets/QVDiscreetAlertView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Drives subtitle tracks through an open movie window and checks the document, the chooser and the
// menus after each step. Files come in by import, drop, open panel or folder check and are read in
// the background, so the tests wait for a track count, a signal or a text before they look. A
// change to a track or a re-read of its file puts a new version in the document, which is why
// tracks are looked up again instead of being kept. The tests before the fixture-based ones need
// no movie: they cover menu indexes, export names and the alert's geometry.
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n";

// Goes through the shared document controller, so the document must be one that it opened and
// still has a window for.
DocumentWindowController *windowOf(const Document *document)
{
    return DocumentController::sharedDocumentController().windowControllerFor(document);
}

// Looks at direct children of the player view, where the alert is placed. An alert counts until
// its widget is destroyed, so one that is still sliding out is also in the list.
QList<QVDiscreetAlertView *> alertsOf(const Document *document)
{
    return windowOf(document)->playerView()->findChildren<QVDiscreetAlertView *>(QString(), Qt::FindDirectChildrenOnly);
}

class SubtitleTracksTest : public MovieWindowTest {
protected:
    Document *openStandardMovie(const QString &name = QStringLiteral("Film.mkv")) { return openMovie(name); }

    // Succeeds at the first moment the count is exact, which can be at once. It cannot show that
    // no further track will follow, so some callers pause and count again.
    static bool waitForTracks(Document *document, int count)
    {
        return QTest::qWaitFor([&] { return document->asset()->subtitleTracks().size() == count; }, 15000);
    }

    static SubtitleTracksController *tracksOf(Document *document) { return windowOf(document)->subtitleTracks(); }
};

// Turns rows into short words that a whole list can be compared with. Titles are added for
// sections and buttons alone, and a star marks a checked row: "section:Audio", "audio*", "audio"
// is an Audio section with its first stream current.
QStringList kinds(const QList<TrackChooserRow> &rows)
{
    // Indexed by the row's kind, so the order here must follow the order of the enumeration. A
    // kind added in the middle there needs its word at the same place here.
    static const char *names[] = {"section", "spacer", "audio", "off", "subtitle", "button"};
    QStringList out;
    for (const TrackChooserRow &row : rows) {
        QString text = QString::fromLatin1(names[row.kind]);
        if (row.kind == TrackChooserRow::SectionTitle || row.kind == TrackChooserRow::Button)
            text += QLatin1Char(':') + row.title;
        if (row.checked)
            text += QLatin1Char('*');
        out << text;
    }
    return out;
}

} // namespace

TEST(SubtitleTracksEncodings, MenuIndexGivesAutomaticOrTheTableEntry)
{
    const QList<EncodingEntry> &table = encodingsArray();
    // The rows below read the first two entries of the table.
    ASSERT_GE(table.size(), 2);
    struct Row {
        int index;
        std::optional<int> encoding;
    };
    // The first two menu places are taken, so entry n of the table sits at index n + 2. With a
    // table of 5 entries the last one is at index 6, and 7 is already past the end, which gives no
    // encoding just as -1 does.
    const QList<Row> rows{
        {-1, std::nullopt},
        {0, std::nullopt}, // automatic
        {1, std::nullopt}, // the separator
        {2, static_cast<int>(table.at(0).code)},
        {3, static_cast<int>(table.at(1).code)},
        {static_cast<int>(table.size()) + 1, static_cast<int>(table.last().code)},
        {static_cast<int>(table.size()) + 2, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(SubtitleTracksController::encodingForMenuIndex(row.index), row.encoding);
    }
}

TEST(SubtitleTracksExport, ProposedNameIsTheMovieNameLanguageAndExtension)
{
    FFSubtitleTrackInit init;
    init.languageCode = QStringLiteral("cs");
    // The track carries the two-letter code "cs", while the file names below have "cze": the
    // proposed name uses the three-letter form.
    const FFSubtitleTrackPtr czechTrack = FFSubtitleTrack::makeTextCues(init, {});
    const FFSubtitleTrackPtr unknownTrack = FFSubtitleTrack::makeTextCues({}, {});
    // These references look into objects owned by the two pointers above, which therefore have to
    // stay in scope to the end of the test.
    const FFSubtitleTrack &czech = *czechTrack;
    const FFSubtitleTrack &unknown = *unknownTrack;
    const QList<SubtitleExportFormat> &formats = SubtitleTracksController::exportFormats();
    QStringList titles;
    for (const SubtitleExportFormat &format : formats)
        titles << format.title;
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("SRT"), QStringLiteral("STL"), QStringLiteral("3GPP Timed Text"),
                           QStringLiteral("iTunes Timed Text"), QStringLiteral("WebVTT")}));
    // The format table's exportable rows, each with its writer, written extension and icon.
    const QList<const SubtitleFormat *> rows = exportableFormats();
    // Fatal on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(rows.size(), formats.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(formats[i].write, rows[i]->write);
        EXPECT_EQ(formats[i].extension, rows[i]->extensions.first());
        EXPECT_EQ(formats[i].iconType, rows[i]->menuIconType());
    }
    // Extension and icon type are separate values: here the file ends in "ttxt" while the icon is
    // that of "3gp", so neither can be derived from the other.
    EXPECT_EQ(formats.at(2).extension, QStringLiteral("ttxt"));
    EXPECT_EQ(formats.at(2).iconType, QStringLiteral("3gp"));
    // The movie's last suffix alone is dropped: "2010" stays part of the name although it also
    // follows a dot.
    EXPECT_EQ(SubtitleTracksController::proposedExportPath(QStringLiteral("/m/My Film.2010.mkv"), czech, formats.at(0)),
              QStringLiteral("/m/My Film.2010.cze.srt"));
    EXPECT_EQ(SubtitleTracksController::proposedExportPath(QStringLiteral("/m/Film.mkv"), czech, formats.at(4)),
              QStringLiteral("/m/Film.cze.vtt"));
    // A track without a language leaves the language part out altogether, with no doubled dot in
    // its place.
    EXPECT_EQ(SubtitleTracksController::proposedExportPath(QStringLiteral("/m/Film.mkv"), unknown, formats.at(3)),
              QStringLiteral("/m/Film.itt"));
}

TEST(DiscreetAlert, SizeAndPlaceFollowTheContainerAndTheMaximumWidth)
{
    struct Row {
        int containerWidth;
        double maxWidth;
        int overlayWidth;
    };
    // The maximum width limits the label, and 12 points on either side are added to it. With 800
    // and a limit of 320 the overlay is 320 + 24 = 344 wide and starts at (800 - 344) / 2 = 228.
    // Without a limit it takes the full 400 and the label gets 376.
    const QList<Row> rows{
        {400, QVDiscreetAlertView::unlimitedWidth, 400},
        {800, 320, 344},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.containerWidth);
        QWidget container;
        container.resize(row.containerWidth, 300);
        QVDiscreetAlertView *alert
            = QVDiscreetAlertView::showDiscreetAlertWithText(QStringLiteral("Done"), &container, row.maxWidth);
        // The place where the alert comes to rest, which is known from the start, while geometry()
        // follows the animation.
        const QRect shown = alert->shownGeometry();
        EXPECT_EQ(shown.width(), row.overlayWidth);
        EXPECT_EQ(alert->label()->width(), row.overlayWidth - 24);
        EXPECT_EQ(shown.top(), 0);
        EXPECT_EQ(shown.height(), alert->label()->height() + 6);
        EXPECT_EQ(alert->label()->pos(), QPoint(12, 1));
        EXPECT_EQ(shown.left() * 2 + shown.width(), row.containerWidth) << "centred";
        // QRect's bottom is top + height - 1, so -1 means that the top is at minus the height and
        // the alert lies just outside the container.
        EXPECT_EQ(alert->geometry().bottom(), -1) << "enters from above the top edge";
        EXPECT_TRUE(QTest::qWaitFor([&] { return alert->geometry() == shown; }, 2000));
    }

    // The container grows while the message enters and once it is in (the window's first
    // sizing after a movie opened): it stays in the middle.
    {
        QWidget container;
        container.resize(400, 300);
        container.show(); // a hidden widget hears of its new size only once shown
        QVDiscreetAlertView *alert
            = QVDiscreetAlertView::showDiscreetAlertWithText(QStringLiteral("Done"), &container, 320);
        for (const int width : {800, 1000}) {
            // The first resize comes right after the alert was made, while it is still entering.
            // The second comes after the wait below has seen it at rest.
            container.resize(width, 300);
            // Both sides are read anew on each try, since the resting place itself moves with the
            // container.
            EXPECT_TRUE(QTest::qWaitFor([&] { return alert->geometry() == alert->shownGeometry(); }, 2000));
            EXPECT_EQ(alert->geometry().left() * 2 + alert->geometry().width(), width) << "centred";
        }
    }

    // A second message sends the first away while it enters; then both go by themselves.
    QWidget container;
    container.resize(400, 300);
    // QPointer turns null when the widget is destroyed, which is how the test sees an alert go
    // without holding a dangling pointer.
    QPointer<QVDiscreetAlertView> first
        = QVDiscreetAlertView::showDiscreetAlertWithText(QStringLiteral("One"), &container);
    QPointer<QVDiscreetAlertView> second
        = QVDiscreetAlertView::showDiscreetAlertWithText(QStringLiteral("Two"), &container);
    // Being told to hide and being gone are different states: the first alert is marked at once
    // and destroyed later, so this is checked before the wait.
    EXPECT_TRUE(first->willHide());
    EXPECT_FALSE(second->willHide());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 2000));
    EXPECT_FALSE(second.isNull());
    // A long text wraps: the label grows in height.
    QPointer<QVDiscreetAlertView> wrapped = QVDiscreetAlertView::showDiscreetAlertWithText(
        QStringLiteral("A message long enough to need more than one line in a narrow view"), &container, 120);
    // Taller than one line of its own font means that the text was wrapped at the limit of 120
    // instead of being cut off.
    EXPECT_GT(wrapped->label()->height(), QFontMetrics(wrapped->label()->font()).height());
    EXPECT_EQ(wrapped->shownGeometry().height(), wrapped->label()->height() + 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wrapped.isNull(); }, 5000));
}

TEST_F(SubtitleTracksTest, DropsTakeSubtitleFilesAndRefuseEverythingElse)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie();
    ASSERT_NE(document, nullptr);
    const QString subtitle = writeFile(QStringLiteral("Film.cs.srt"), kSrt);
    const QString other = writeFile(QStringLiteral("Other.srt"), kSrt);
    const QString folder = dir.filePath(QStringLiteral("Folder.srt"));
    // A real folder with a subtitle suffix, so a test of the name alone would wrongly accept it.
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString movie = document->fileURL();
    const QString plain = dir.filePath(QStringLiteral("Plain"));
    ASSERT_TRUE(QDir().mkdir(plain));

    struct Row {
        const char *what;
        QStringList paths;
        bool accepted;
        int tracksAfter;
    };
    // The rows build on one another in a single document, so their order matters: the counts run
    // 0, 0, 0, 1, 2, 2, and the last row needs the track that the fourth one added.
    const QList<Row> rows{
        {"a movie", {movie}, false, 0},
        {"a folder", {plain}, false, 0},
        {"a folder named like a subtitle file", {folder}, false, 0},
        {"a subtitle file", {subtitle}, true, 1},
        {"a movie and a subtitle file: only the subtitle file", {movie, other}, true, 2},
        {"the same subtitle file again: replaced, not added", {subtitle}, true, 2},
    };
    DocumentWindow *window = windowOf(document)->docWindow();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The events refer to this object without owning it, so it has to outlive both of them in
        // each round.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &path : row.paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Sent directly to the window, so the answer is settled when the call returns and no real
        // drag is needed.
        QCoreApplication::sendEvent(window, &enter);
        EXPECT_EQ(enter.isAccepted(), row.accepted);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        EXPECT_EQ(drop.isAccepted(), row.accepted);
        // The source offers both copy and link, and the window has to settle on copy, which leaves
        // the source its file.
        if (row.accepted)
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        EXPECT_TRUE(waitForTracks(document, row.tracksAfter));
        // The wait above returns at once when the count is already right, as for refused files and
        // for the replaced one. The pause gives a late or doubled track time to show up before the
        // count is taken again.
        QTest::qWait(50);
        EXPECT_EQ(document->asset()->subtitleTracks().size(), row.tracksAfter);
    }
    EXPECT_EQ(controller().documents().size(), 1) << "nothing dropped opens as a movie";
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(SubtitleTracksTest, RejectionsAndTheAlertForFilesAddedByHand)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie();
    ASSERT_NE(document, nullptr);
    const QString bad1 = writeFile(QStringLiteral("bad1.srt"), "not subtitles at all\n");
    const QString bad2 = writeFile(QStringLiteral("bad2.srt"), "still not subtitles\n");
    const QString bad3 = writeFile(QStringLiteral("bad3.srt"), "nope\n");

    // One rejection: the file's own error; three: the summary.
    document->importSubtitleFiles({bad1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented.size() == 1; }, 15000));
    // A single failure must not be wrapped in the summary that is meant for several files.
    EXPECT_NE(presented.at(0).error.localizedDescription(), QStringLiteral("Multiple files failed to import"));
    EXPECT_FALSE(presented.at(0).error.localizedRecoverySuggestion().contains(
        QStringLiteral("subtitle files failed to import")));
    // The sheet names the subtitle file, and never says that the movie could not be opened.
    const QString movieName = QFileInfo(document->fileURL()).fileName();
    // The bindings hold copies of the pair's parts, so the same two names can be assigned again
    // through std::tie for the second error.
    auto [message, details] = DocumentController::messageForError(presented.at(0).error, presented.at(0).filePath);
    EXPECT_TRUE(message.contains(QStringLiteral("bad1.srt"))) << message.toStdString();
    EXPECT_FALSE(message.contains(movieName)) << message.toStdString();
    document->importSubtitleFiles({bad1, bad2, bad3});
    // The second import is one more entry in the list although three files failed: the failures
    // are gathered into one error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented.size() == 2; }, 15000));
    std::tie(message, details) = DocumentController::messageForError(presented.at(1).error, presented.at(1).filePath);
    EXPECT_EQ(message, QStringLiteral("Multiple files failed to import"));
    EXPECT_EQ(details, QStringLiteral("3 subtitle files failed to import."));
    // The dialog's details say which files and why, each as it would be shown alone.
    const QString each = DocumentController::detailsForError(presented.at(1).error);
    // The names are looked for in their quotation marks and without the folder.
    for (const QString &bad : {bad1, bad2, bad3})
        EXPECT_TRUE(each.contains(QStringLiteral("“%1”").arg(QFileInfo(bad).fileName()))) << each.toStdString();
    const QString why = presented.at(0).error.localizedRecoverySuggestion();
    // Needed before the next check, because every string contains the empty one and the comparison
    // would then prove nothing.
    ASSERT_FALSE(why.isEmpty());
    EXPECT_TRUE(each.contains(why)) << each.toStdString();
    EXPECT_TRUE(DocumentController::detailsForError(presented.at(0).error).isEmpty()) << "one file: no details";
    // The summary is the application's own error, so its domain and code are fixed here along with
    // its texts.
    EXPECT_EQ(presented.at(1).error.domain, Error::appDomain());
    EXPECT_EQ(presented.at(1).error.code, 100);
    EXPECT_EQ(presented.at(1).error.localizedDescription(), QStringLiteral("Multiple files failed to import"));
    EXPECT_EQ(presented.at(1).error.localizedRecoverySuggestion(),
              QStringLiteral("3 subtitle files failed to import."));
    EXPECT_TRUE(alertsOf(document).isEmpty()) << "nothing was added";

    // Found beside the movie: no alert.
    writeFile(QStringLiteral("Film.en.srt"), kSrt);
    document->checkFolderForSubtitleFiles();
    ASSERT_TRUE(waitForTracks(document, 1));
    // The track has already arrived by now, and an alert might follow it, so a short pause comes
    // before the absence is checked.
    QTest::qWait(50);
    EXPECT_TRUE(alertsOf(document).isEmpty());

    // Re-read after a change on disk: no alert once the re-read is handed back.
    QSignalSpy reread(document, &Document::subtitleTracksAdded);
    document->subtitleFileChanged(dir.filePath(QStringLiteral("Film.en.srt")));
    ASSERT_TRUE(reread.wait(10000));
    EXPECT_TRUE(alertsOf(document).isEmpty());

    // Added by hand: the alert, in the player view, at most 320 wide.
    document->importSubtitleFiles({writeFile(QStringLiteral("Hand.srt"), kSrt)});
    // Two tracks: the one found beside the movie and this one.
    ASSERT_TRUE(waitForTracks(document, 2));
    // The alert can come a little after the track, so it has a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertsOf(document).isEmpty(); }, 5000));
    QVDiscreetAlertView *alert = alertsOf(document).first();
    EXPECT_EQ(alert->label()->text(), QStringLiteral("Subtitles added successfully"));
    EXPECT_EQ(alert->accessibleName(), QStringLiteral("Subtitles added successfully"));
    // The limit of 320 is for the label, and the overlay adds 12 on each side, so 344 is the
    // widest it may be.
    EXPECT_LE(alert->shownGeometry().width(), 320 + 24);
}

TEST_F(SubtitleTracksTest, OpenPanelPausesImportsWithTheChosenEncodingAndResumes)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie();
    ASSERT_NE(document, nullptr);
    // In Latin 1 the byte 0xE9 is é, but followed by a line break it is not valid UTF-8. The text
    // checked at the end therefore depends on how the bytes were decoded.
    const QString file = writeFile(QStringLiteral("Latin.srt"), "1\n00:00:01,000 --> 00:00:02,000\nCaf\xe9\n");
    SubtitleTracksController *tracks = tracksOf(document);

    struct Row {
        const char *what;
        bool accept;
        int menuIndex;
    };
    for (const Row &row : {Row{"cancelled", false, 0}, Row{"accepted with an encoding", true, -1}}) {
        SCOPED_TRACE(row.what);
        windowOf(document)->playback()->play();
        // Playback has to be really under way first, or the check for "paused" below would pass on
        // a movie that never started.
        ASSERT_TRUE(QTest::qWaitFor([&] { return windowOf(document)->playerView()->session()->rate() > 0; }, 10000));
        tracks->addSubtitlesFromFile();
        QFileDialog *panel = tracks->subtitleFilePanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
        // Both paths are made canonical, since a temporary folder can be reached through a
        // symbolic link and then be spelled in two ways.
        EXPECT_EQ(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(),
                  QFileInfo(dir.path()).canonicalFilePath());
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowOf(document)->playerView()->session()->rate() == 0; }, 5000))
            << "paused";
        QComboBox *encodings = tracks->encodingsPopUpButton();
        ASSERT_NE(encodings, nullptr);
        EXPECT_EQ(encodings->currentIndex(), 0);
        // Two places come before the table: the automatic choice, which is the preselected one,
        // and a separator. That matches the offset of 2 in the test of the menu indexes.
        EXPECT_EQ(encodings->count(), encodingsArray().size() + 2);
        // QComboBox marks its separators with this description, which makes them recognisable
        // among ordinary items.
        EXPECT_TRUE(encodings->itemData(1, Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator"));
        EXPECT_EQ(encodings->itemText(2), encodingsArray().at(0).name);
        if (row.accept) {
            const int latin1 = encodings->findText(QStringLiteral("Western (ISO Latin 1)"));
            // findText gives -1 for a missing name, so this one check rules that out together with
            // the two places before the table.
            ASSERT_GE(latin1, 2);
            encodings->setCurrentIndex(latin1);
            panel->selectFile(file);
            // QFileDialog makes its own accept() protected, while it is public in QDialog. The
            // call is virtual, so the file dialog's version still runs.
            static_cast<QDialog *>(panel)->accept(); // the OK button
        } else {
            panel->reject();
        }
        // Both ways out of the panel have to resume, the cancelled one as well, because the movie
        // was playing when the panel opened.
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowOf(document)->playerView()->session()->rate() > 0; }, 10000))
            << "resumed";
        windowOf(document)->playback()->pause();
    }
    // Exactly one track after both rounds: the accepted panel added its file and the cancelled one
    // added nothing.
    ASSERT_TRUE(waitForTracks(document, 1));
    const FFSubtitleTrackPtr track = document->asset()->subtitleTracks().first();
    EXPECT_EQ(track->filePath(), file);
    ASSERT_FALSE(track->subtitlesArray().isEmpty());
    EXPECT_EQ(track->subtitlesArray().first()->line, QStringLiteral("Caf\u00e9"));
}

TEST_F(SubtitleTracksTest, AFileChangedOnDiskIsReadAgainAlsoWhenWrittenBack)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie();
    ASSERT_NE(document, nullptr);
    // Found beside the movie, so that no alert is in view to begin with.
    const QString file = writeFile(QStringLiteral("Film.watched.srt"), kSrt);
    document->checkFolderForSubtitleFiles();
    ASSERT_TRUE(waitForTracks(document, 1));
    SubtitleFileWatcher *watcher = tracksOf(document)->fileWatcher();
    // The track can be there before its file is watched, and a write made in between could go
    // unnoticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedFiles().contains(file); }, 2000));
    int rereads = 0;
    QObject::connect(watcher, &SubtitleFileWatcher::fileReread, watcher, [&] { ++rereads; });

    // Gives an empty string while there is no track or no cue, so it can be polled during a
    // re-read without reading from an empty list.
    auto firstText = [&] {
        const auto &tracks = document->asset()->subtitleTracks();
        return tracks.isEmpty() || tracks.first()->subtitlesArray().isEmpty()
            ? QString()
            : tracks.first()->subtitlesArray().first()->line;
    };
    // The language and writing direction the user chose outlive the re-reads.
    tracksOf(document)->setTrackLanguage(document->asset()->subtitleTracks().first(), QStringLiteral("he"));
    // The track is fetched again because setting the language has already put a new version in the
    // document.
    tracksOf(document)->setTrackWritingDirection(document->asset()->subtitleTracks().first(), 1);
    auto userChoicesKept = [&] {
        const FFSubtitleTrackPtr track = document->asset()->subtitleTracks().first();
        return track->languageCode() == QStringLiteral("he") && track->subtitleStyle()
            && track->subtitleStyle()->writingDirection == 1;
    };

    // A burst of writes becomes one re-read.
    for (const char *text : {"Edit one", "Edit two", "Edited"}) {
        writeFile(QStringLiteral("Film.watched.srt"), QByteArray("1\n00:00:01,000 --> 00:00:02,000\n") + text + "\n");
        // The writes are 20 milliseconds apart, close enough together to be taken as one change.
        QTest::qWait(20);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstText() == QStringLiteral("Edited"); }, 10000));
    // Three writes and one re-read. The counter is compared after the last text has shown, so a
    // re-read for each write would have raised it.
    EXPECT_EQ(rereads, 1);
    EXPECT_EQ(document->asset()->subtitleTracks().size(), 1);
    EXPECT_TRUE(userChoicesKept());

    // Removed and written back, as editors save.
    ASSERT_TRUE(QFile::remove(file));
    // The file stays away for a moment, so that its absence can be noticed and this is not just
    // another overwrite.
    QTest::qWait(100);
    writeFile(QStringLiteral("Film.watched.srt"), "1\n00:00:01,000 --> 00:00:02,000\nWritten back\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstText() == QStringLiteral("Written back"); }, 10000));
    // The re-read text does not show that the file is watched again. Waiting for that lets the
    // next write test the renewed watch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedFiles().contains(file); }, 2000));
    writeFile(QStringLiteral("Film.watched.srt"), "1\n00:00:01,000 --> 00:00:02,000\nStill watched\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstText() == QStringLiteral("Still watched"); }, 10000));
    EXPECT_TRUE(userChoicesKept());
    // Three re-reads have happened by now, and none may have announced itself like a file added by
    // hand.
    EXPECT_TRUE(alertsOf(document).isEmpty());
}

TEST_F(SubtitleTracksTest, AReReadAfterAChangeOnDiskKeepsTheTrackTheUserChose)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie();
    ASSERT_NE(document, nullptr);
    const QString english = writeFile(QStringLiteral("Film.en.srt"), kSrt);
    const QString french = writeFile(QStringLiteral("Film.fr.srt"), kSrt);
    document->checkFolderForSubtitleFiles();
    ASSERT_TRUE(waitForTracks(document, 2));
    SubtitleFileWatcher *watcher = tracksOf(document)->fileWatcher();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedFiles().size() == 2; }, 2000));
    FFAsset *asset = document->asset();
    // Tracks are found by path because a re-read puts a new object in place of the old one, and a
    // kept pointer would then name a track the asset no longer holds.
    auto trackOf = [&](const QString &path) {
        for (const FFSubtitleTrackPtr &track : asset->subtitleTracks()) {
            if (track->filePath() == path)
                return track;
        }
        return FFSubtitleTrackPtr();
    };
    // An empty string stands for both a missing track and a track without cues, so it can be
    // polled safely during a re-read.
    auto firstLineOf = [&](const QString &path) {
        const FFSubtitleTrackPtr track = trackOf(path);
        return track && !track->subtitlesArray().isEmpty() ? track->subtitlesArray().first()->line : QString();
    };

    // "Off" stays off while the English file is edited.
    tracksOf(document)->selectSubtitleTrack({});
    writeFile(QStringLiteral("Film.en.srt"), "1\n00:00:01,000 --> 00:00:02,000\nEdited\n");
    // Waits for the new text, so the selection is checked after the re-read has replaced the
    // English track and not before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstLineOf(english) == QStringLiteral("Edited"); }, 10000));
    EXPECT_EQ(asset->currentSubtitleTrack(), nullptr);

    // The French track stays current while the English file is edited; an edit of the French
    // file itself shows the new French track.
    tracksOf(document)->selectSubtitleTrack(trackOf(french));
    writeFile(QStringLiteral("Film.en.srt"), "1\n00:00:01,000 --> 00:00:02,000\nEdited again\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstLineOf(english) == QStringLiteral("Edited again"); }, 10000));
    EXPECT_EQ(asset->currentSubtitleTrack(), trackOf(french));
    writeFile(QStringLiteral("Film.fr.srt"), "1\n00:00:01,000 --> 00:00:02,000\nModifi\xc3\xa9\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstLineOf(french) == QStringLiteral("Modifi\u00e9"); }, 10000));
    // Looked up after the re-read, so the current track has to be the new object. A selection left
    // on the old version would not be equal to it.
    EXPECT_EQ(asset->currentSubtitleTrack(), trackOf(french));
}

TEST_F(SubtitleTracksTest, ChooserRowsFollowTheMovie)
{
    REQUIRE_FFMPEG();
    // ffmpeg gets a test picture as its one input and no sound, so the file has no audio stream
    // and the chooser must leave out the whole Audio section.
    const QString videoOnly
        = TestMedia::generate(QStringLiteral("video-only.mkv"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=160x120:rate=25:duration=2"), QStringLiteral("-c:v"),
                               QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    // These rows end the list in each state checked here, so they are added to every expectation.
    const QStringList addRows{QStringLiteral("section:Add Subtitles"), QStringLiteral("button:From file..."),
                              QStringLiteral("button:Using Dredgery..."), QStringLiteral("spacer")};

    // Two audio streams, no subtitles yet.
    Document *full = openStandardMovie();
    ASSERT_NE(full, nullptr);
    // With two audio streams the first one is current without anything having been chosen. There
    // is no subtitle section, and so no "Off", while there are no subtitle tracks.
    EXPECT_EQ(kinds(trackChooserRows(full->asset())),
              QStringList({QStringLiteral("section:Audio"), QStringLiteral("audio*"), QStringLiteral("audio")})
                  + addRows);
    // No audio, one subtitle file.
    Document *silent = openMovie(QStringLiteral("Silent.mkv"), videoOnly);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(kinds(trackChooserRows(silent->asset())), addRows);
    silent->importSubtitleFiles({writeFile(QStringLiteral("Silent.srt"), kSrt)});
    ASSERT_TRUE(waitForTracks(silent, 1));
    // The imported track became current by itself: the star is on it and not on "Off".
    EXPECT_EQ(kinds(trackChooserRows(silent->asset())),
              QStringList({QStringLiteral("section:Subtitles"), QStringLiteral("off"), QStringLiteral("subtitle*")})
                  + addRows);

    // Heights and what can be selected.
    for (const TrackChooserRow &row : trackChooserRows(silent->asset())) {
        // The list here is a section, off, a track, a section, two buttons and a spacer, which
        // makes 32 + 32 + 50 + 32 + 32 + 32 + 10 = 220.
        const int expected = row.kind == TrackChooserRow::SubtitleTrack ? 50
            : row.kind == TrackChooserRow::Spacer                       ? 10
                                                                        : 32;
        EXPECT_EQ(row.height, expected);
        EXPECT_EQ(row.selectable, row.kind != TrackChooserRow::SectionTitle && row.kind != TrackChooserRow::Spacer);
    }
    // Place 2 is the track, after the section title and "Off".
    const TrackChooserRow subtitleRow = trackChooserRows(silent->asset()).at(2);
    EXPECT_EQ(subtitleRow.detail, QStringLiteral("Silent.srt"));
    EXPECT_EQ(subtitleRow.title, silent->asset()->subtitleTracks().first()->language());
}

TEST_F(SubtitleTracksTest, ChooserSelectsTracksAndRemovesThemShrinking)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie();
    ASSERT_NE(document, nullptr);
    SubtitleTracksController *tracks = tracksOf(document);
    QToolButton *button = tracks->chooserButton();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Audio and Subtitles"));
    button->click();
    TrackChooserPopover *popover = tracks->trackChooser();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags() & Qt::Popup);
    // The height with audio rows alone, against which the growth after the import and the
    // shrinking at the end are measured.
    const int withoutSubtitles = popover->height();

    // Audio: the second stream becomes current, the check mark moves.
    popover->activateRow(2);
    EXPECT_EQ(document->asset()->currentAudioTrack()->streamIndex, popover->rows().at(2).audioTrack->streamIndex);
    EXPECT_EQ(kinds(popover->rows()).mid(0, 3),
              (QStringList{QStringLiteral("section:Audio"), QStringLiteral("audio"), QStringLiteral("audio*")}));

    document->importSubtitleFiles({writeFile(QStringLiteral("A.srt"), kSrt), writeFile(QStringLiteral("B.srt"), kSrt)});
    ASSERT_TRUE(waitForTracks(document, 2));
    // Three audio rows, then a title, "Off" and two tracks, then the four rows for adding. The
    // popover stays open during the import and has to pick up the new tracks itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->rows().size() == 3 + 4 + 4; }, 5000))
        << "rebuilt after the import";
    // The growth is the Subtitles title and "Off" at 32 each and two tracks at 50, so 164 in all.
    EXPECT_EQ(popover->height(), withoutSubtitles + 32 + 32 + 2 * 50);
    // Every rebuild makes the rows' action menus afresh; the old ones go with their rows.
    for (int i = 0; i < 3; ++i)
        popover->setupContentArray();
    // Widgets let go with deleteLater stay children until such events are delivered. Without this,
    // menus of earlier rebuilds could still be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(popover->findChildren<QMenu *>(QStringLiteral("trackActionMenu")).size(), 2);

    // Keyboard: from nothing selected, Down goes to the first selectable row, skipping titles.
    popover->tableView()->setCurrentRow(-1);
    QTest::keyClick(popover->tableView(), Qt::Key_Down);
    // Row 0 is a title and cannot be selected, so the first stop is row 1.
    EXPECT_EQ(popover->tableView()->currentRow(), 1);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(popover->tableView(), Qt::Key_Down);
    // From row 1 the first press goes to 2 and the second passes over the title at 3.
    EXPECT_EQ(popover->tableView()->currentRow(), 4) << "the Subtitles title is skipped";
    QTest::keyClick(popover->tableView(), Qt::Key_Return);
    EXPECT_EQ(popover->rows().at(4).kind, TrackChooserRow::SubtitleOff);
    EXPECT_FALSE(document->asset()->currentSubtitleTrack()) << "Off: no subtitles drawn";
    EXPECT_TRUE(popover->rows().at(4).checked);
    // A screen reader hears which rows are the current tracks: the check marks are no part of
    // the list it reads.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(popover->tableView());
    // A list offers its cells to screen readers through the table interface, so without one the
    // loop below would have nothing to ask.
    ASSERT_TRUE(list && list->tableInterface());
    QStringList checked;
    QStringList saidSelected;
    for (int i = 0; i < popover->rows().size(); ++i) {
        if (popover->rows().at(i).checked)
            checked << popover->rows().at(i).title;
        QAccessibleInterface *cell = list->tableInterface()->cellAt(i, 0);
        ASSERT_TRUE(cell) << i;
        if (cell->text(QAccessible::Description) == QStringLiteral("Selected"))
            saidSelected << cell->text(QAccessible::Name);
    }
    // One audio stream and "Off" are current at this point. The number is checked first, so that
    // two empty lists cannot pass as equal.
    EXPECT_EQ(checked.size(), 2);
    EXPECT_EQ(saidSelected, checked);

    // A track, then removing the current one: the first remaining becomes current.
    popover->activateRow(6);
    const FFSubtitleTrackPtr second = document->asset()->subtitleTracks().at(1);
    EXPECT_EQ(document->asset()->currentSubtitleTrack(), second);
    QMenu *menu = popover->actionMenuForRowAtIndex(6);
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Language…"), QStringLiteral("Writing Direction"), QStringLiteral("Export"),
                           QStringLiteral("Synchronize with Audio"), QStringLiteral("Show in File Manager"),
                           QStringLiteral("Remove")}));
    const int before = popover->height();
    // "Remove" is the last action, as the list of titles just confirmed. It works at once, so the
    // results are checked without a wait.
    menu->actions().last()->trigger();
    ASSERT_EQ(document->asset()->subtitleTracks().size(), 1);
    EXPECT_EQ(document->asset()->currentSubtitleTrack(), document->asset()->subtitleTracks().first());
    EXPECT_EQ(popover->height(), before - 50);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("B.srt")))) << "the file stays";

    // Removing the last: the Subtitles section goes, 50 + 64 less.
    const int beforeLast = popover->height();
    // With one track left, its row is 5, after the Subtitles title at 3 and "Off" at 4.
    popover->actionMenuForRowAtIndex(5)->actions().last()->trigger();
    EXPECT_TRUE(document->asset()->subtitleTracks().isEmpty());
    EXPECT_FALSE(document->asset()->currentSubtitleTrack());
    // Besides the track's 50, the title and "Off" go as well, 2 * 32 = 64, so the popover is 114
    // lower and back at its first height.
    EXPECT_EQ(popover->height(), beforeLast - 50 - 64);
    EXPECT_EQ(popover->height(), withoutSubtitles);

    // Every control of the popover has a name.
    for (QAbstractButton *control : popover->findChildren<QAbstractButton *>())
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    QTest::keyClick(popover->tableView(), Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(SubtitleTracksTest, ActionMenuSetsLanguageDirectionAndExports)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie(QStringLiteral("My Film.mkv"));
    ASSERT_NE(document, nullptr);
    document->importSubtitleFiles({writeFile(QStringLiteral("Track.srt"), kSrt)});
    ASSERT_TRUE(waitForTracks(document, 1));
    SubtitleTracksController *tracks = tracksOf(document);
    const FFSubtitleTrackPtr track = document->asset()->subtitleTracks().first();

    QMenu menu;
    tracks->fillTrackActionMenu(&menu, track);
    // Finds a submenu by its title and gives null when there is none, so the callers assert before
    // using it.
    auto submenu = [&](const QString &title) {
        for (QAction *action : menu.actions())
            if (action->text() == title)
                return action->menu();
        // The cast gives both returns the same type, which a lambda without a declared return type
        // needs.
        return static_cast<QMenu *>(nullptr);
    };

    // Language: a picker over the window, searched by name; Return picks.
    QAction *language = nullptr;
    for (QAction *action : menu.actions())
        if (action->text() == QStringLiteral("Language…"))
            language = action;
    ASSERT_NE(language, nullptr);
    language->trigger();
    // The picker is found as a child of the document's window, since the menu action does not hand
    // it back.
    auto *picker = windowOf(document)->docWindow()->findChild<LanguagePicker *>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    QTest::keyClicks(picker->searchField(), QStringLiteral("czech"));
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    // A change makes a new version of the track; the document holds the newest.
    EXPECT_EQ(document->heldVersionOf(track)->languageCode(), QStringLiteral("cs"));

    // Writing direction: the chosen item alone is checked; the style changes at once.
    QMenu *direction = submenu(QStringLiteral("Writing Direction"));
    ASSERT_NE(direction, nullptr);
    ASSERT_EQ(direction->actions().size(), 3);
    EXPECT_TRUE(direction->actions().at(0)->isChecked());
    direction->actions().at(1)->trigger();
    // The menu places and the stored values agree: the action at place 1 sets a direction of 1,
    // and place 0 was the checked one before any choice.
    EXPECT_EQ(document->heldVersionOf(track)->subtitleStyle()->writingDirection, 1);
    EXPECT_FALSE(direction->actions().at(0)->isChecked());
    EXPECT_TRUE(direction->actions().at(1)->isChecked());
    EXPECT_FALSE(direction->actions().at(2)->isChecked());
    QMenu rebuilt;
    // Filled from the same old pointer, so the check mark has to come from the newest version and
    // not from the track that was passed in.
    tracks->fillTrackActionMenu(&rebuilt, track);
    for (QAction *action : rebuilt.actions())
        if (action->text() == QStringLiteral("Writing Direction"))
            EXPECT_TRUE(action->menu()->actions().at(1)->isChecked());

    // Export: the save panel proposes the movie's folder and name with the language.
    QMenu *exportMenu = submenu(QStringLiteral("Export"));
    ASSERT_NE(exportMenu, nullptr);
    ASSERT_EQ(exportMenu->actions().size(), 5);
    // The fifth format is WebVTT, as the order of the export formats says, which gives the
    // expected file its "vtt".
    exportMenu->actions().at(4)->trigger();
    QFileDialog *panel = tracks->exportPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(panel->testOption(QFileDialog::DontConfirmOverwrite)) << "asks before replacing";
    EXPECT_EQ(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(dir.path()).canonicalFilePath());
    // "cze" comes from the language picked above as "cs", so the export sees the changed track and
    // not the imported one.
    const QString expected = dir.filePath(QStringLiteral("My Film.cze.vtt"));
    // value(0) gives an empty string for an empty selection, which fails the comparison instead of
    // stopping the program.
    EXPECT_EQ(panel->selectedFiles().value(0), expected);
    static_cast<QDialog *>(panel)->accept(); // the Save button
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(expected); }, 5000));
    QFile written(expected);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.startsWith("WEBVTT"));
    EXPECT_TRUE(text.contains("Hello"));
}

// A styled track offers "Use the File's Styles", on by default; turned off, the track is drawn
// by the text layer in the library style. Plain tracks don't offer it.
TEST_F(SubtitleTracksTest, FileStylesSwitchForStyledTracks)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie(QStringLiteral("Styled.mkv"));
    ASSERT_NE(document, nullptr);
    // The script has one line with an italic override and its own picture size, enough for it to
    // be taken as a styled track and not as plain cues.
    const QByteArray ass = "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[Events]\n"
                           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                           "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Styled\n";
    document->importSubtitleFiles(
        {writeFile(QStringLiteral("Styled.ass"), ass), writeFile(QStringLiteral("Plain.srt"), kSrt)});
    ASSERT_TRUE(waitForTracks(document, 2));
    SubtitleTracksController *tracks = tracksOf(document);
    FFSubtitleTrackPtr styled, plain;
    // The condition picks which of the two variables is assigned, so the test does not depend on
    // the order in which the files were read.
    for (const FFSubtitleTrackPtr &t : document->asset()->subtitleTracks())
        (t->filePath().endsWith(QStringLiteral(".ass")) ? styled : plain) = t;
    ASSERT_TRUE(styled && plain);
    EXPECT_EQ(styled->kind(), SubtitleKind::StyledScript);
    EXPECT_EQ(plain->kind(), SubtitleKind::TextCues);

    // The caller supplies the menu because the action found belongs to it: the menu has to live as
    // long as the action is used.
    const auto switchIn = [&](QMenu &menu, const FFSubtitleTrackPtr &track) {
        tracks->fillTrackActionMenu(&menu, track);
        QAction *found = nullptr;
        for (QAction *action : menu.actions())
            if (action->text() == QStringLiteral("Use the File's Styles"))
                found = action;
        return found;
    };
    QMenu plainMenu;
    EXPECT_EQ(switchIn(plainMenu, plain), nullptr);
    QMenu menu;
    QAction *fileStyles = switchIn(menu, styled);
    ASSERT_NE(fileStyles, nullptr);
    EXPECT_TRUE(fileStyles->isCheckable());
    EXPECT_TRUE(fileStyles->isChecked());
    // A picture source exists just while the file's own styles are in use. A null one, as below,
    // leaves the drawing to the text layer.
    EXPECT_NE(makeSubtitlePictureSource(*styled, {}), nullptr) << "libass draws it";
    fileStyles->trigger();
    // The switch makes a new version of the track. The old pointer would still report the earlier
    // setting, so it is replaced before the checks.
    styled = document->heldVersionOf(styled);
    ASSERT_NE(styled, nullptr);
    EXPECT_FALSE(styled->useFileStyles());
    EXPECT_EQ(makeSubtitlePictureSource(*styled, {}), nullptr) << "the text layer draws it";
    QMenu rebuilt;
    QAction *again = switchIn(rebuilt, styled);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isChecked());
    // The switch works in both directions: triggering it in the fresh menu turns the styles on
    // again.
    again->trigger();
    EXPECT_TRUE(document->heldVersionOf(styled)->useFileStyles());
}

TEST_F(SubtitleTracksTest, SubtitlesMenuOffersTheSameChoices)
{
    REQUIRE_FFMPEG();
    Document *document = openStandardMovie();
    ASSERT_NE(document, nullptr);
    document->importSubtitleFiles({writeFile(QStringLiteral("Menu.srt"), kSrt)});
    ASSERT_TRUE(waitForTracks(document, 1));
    QMenu *menu = tracksOf(document)->subtitlesMenu();
    ASSERT_NE(menu, nullptr);
    // The signal is what opening the menu would send, so the entries are brought up to date
    // without showing a popup.
    Q_EMIT menu->aboutToShow();
    QMenu *subtitleTrack = nullptr;
    QStringList titles;
    for (QAction *action : menu->actions()) {
        titles << action->text();
        if (action->text() == QStringLiteral("Subtitle Track"))
            subtitleTrack = action->menu();
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Add Subtitles from File...")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Search Subtitles Using Dredgery...")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Audio Track")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Current Subtitle Track")));
    ASSERT_NE(subtitleTrack, nullptr);
    // "Off" comes first and the one imported track second, already checked because it became
    // current on import.
    ASSERT_EQ(subtitleTrack->actions().size(), 2);
    EXPECT_EQ(subtitleTrack->actions().at(0)->text(), QStringLiteral("Off"));
    EXPECT_TRUE(subtitleTrack->actions().at(1)->isChecked());
    subtitleTrack->actions().at(0)->trigger();
    EXPECT_FALSE(document->asset()->currentSubtitleTrack());
    // An entry without text is allowed as a separator and not otherwise, so no command can appear
    // as a blank line.
    for (QAction *action : menu->actions())
        EXPECT_FALSE(action->text().isEmpty() && !action->isSeparator());
}
