// A document's subtitle tracks and the style library: the document's own style and size
// choices, and the current library style reaching tracks that still carry the previous one.
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "settings/Settings.h"
#include "styles/SubtitleStyleLibrary.h"
#include "support/TestMedia.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";

FFSubtitleStylePtr named(const QString &uid, double size = 30)
{
    auto style = FFSubtitleStyle::classicSubtitleStyle();
    style->uid = uid;
    style->name = uid;
    style->fontSize = size;
    return style;
}

class StyleDocumentTest : public ::testing::Test {
protected:
    // The library is set up before the import because the new tracks take its current style: both
    // start with a. Setting the list and the current style again also keeps an earlier test's
    // choices out, as the library is shared.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString movie = dir.filePath("Film.mp4");
        ASSERT_TRUE(QFile::copy(TestMedia::standardMp4(), movie));
        library.setStyles({named("a"), named("b", 42), named("c", 18)});
        library.setCurrentStyle(named("a"));
        document = std::make_unique<Document>();
        Error error;
        ASSERT_TRUE(document->readFromURL(movie, &error));
        QStringList files;
        for (const char *name : {"Film.en.srt", "Film.sv.srt"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kSrt);
            files << f.fileName();
        }
        ASSERT_TRUE(document->importSubtitleFilesNow(files, true).isEmpty());
        ASSERT_EQ(tracks().size(), 2);
        // changeFontSize and changeFontStyle act on the current track, so the first one is picked
        // here and the second shows that others are left alone.
        document->setCurrentSubtitleTrack(tracks().first());
    }

    QList<FFSubtitleTrackPtr> tracks() { return document->asset()->subtitleTracks(); }
    QStringList trackUids()
    {
        QStringList out;
        for (const auto &t : tracks())
            out << t->subtitleStyle()->uid;
        return out;
    }
    // Both settings as raw bytes, so a write to either the list or the current style shows up as a
    // difference.
    QByteArray stored() const
    {
        return Settings::instance().dataValue(SettingsKeys::subtitleStyles)
            + Settings::instance().dataValue(SettingsKeys::currentSubtitleStyle);
    }

    // Declared before the document so that it is destroyed after it: the movie's folder is removed
    // once the document is gone.
    QTemporaryDir dir;
    SubtitleStyleLibrary &library = SubtitleStyleLibrary::shared();
    std::unique_ptr<Document> document;
};

TEST_F(StyleDocumentTest, SizeAndStyleChoicesChangeOnlyTheCurrentTrack)
{
    QSignalSpy redraws(document.get(), &Document::subtitleStyleChanged);
    const QByteArray before = stored();
    EXPECT_EQ(trackUids(), QStringList({"a", "a"}));

    // The argument is an index into the sizes 18 to 48 in steps of six: 3 gives 36, and 6 is past
    // the last.
    document->changeFontSize(3);
    EXPECT_EQ(tracks().at(0)->subtitleStyle()->fontSize, 36);
    EXPECT_EQ(tracks().at(1)->subtitleStyle()->fontSize, 30);
    document->changeFontSize(6); // beyond the sizes: no change, still a redraw
    EXPECT_EQ(tracks().at(0)->subtitleStyle()->fontSize, 36);

    // Index 1 is b, whose own size 42 replaces the 36 chosen before.
    document->changeFontStyle(1);
    EXPECT_EQ(trackUids(), QStringList({"b", "a"}));
    EXPECT_EQ(tracks().at(0)->subtitleStyle()->fontSize, 42);
    document->changeFontStyle(3); // the library has three
    EXPECT_EQ(trackUids(), QStringList({"b", "a"}));

    // Two size calls and two style calls: the ones out of range emit too.
    EXPECT_EQ(redraws.count(), 4);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(library.currentStyle()->uid, "a");
}

TEST_F(StyleDocumentTest, NewCurrentStyleReachesTracksStillCarryingThePreviousOne)
{
    QSignalSpy redraws(document.get(), &Document::subtitleStyleChanged);
    library.setCurrentStyle(named("c", 18));
    EXPECT_EQ(trackUids(), QStringList({"c", "c"}));
    EXPECT_EQ(tracks().at(1)->subtitleStyle()->fontSize, 18);
    EXPECT_NE(tracks().at(0)->subtitleStyle(), tracks().at(1)->subtitleStyle()); // copies of their own
    // One signal covers both tracks.
    EXPECT_EQ(redraws.count(), 1);

    // A style chosen for this document stays with it.
    document->changeFontStyle(1);
    // The first track now carries b, not the previous style c, so a reaches just the second.
    library.setCurrentStyle(named("a"));
    EXPECT_EQ(trackUids(), QStringList({"b", "a"}));

    // Nothing to change: no redraw.
    redraws.clear();
    // The second track goes from a to b and causes the one redraw; the repeated call finds b on
    // both.
    library.setCurrentStyle(named("b", 42));
    library.setCurrentStyle(named("b", 42));
    EXPECT_EQ(trackUids(), QStringList({"b", "b"}));
    EXPECT_EQ(redraws.count(), 1);
}

} // namespace
