// The hand-off URLs with Dredgery: the request built for a movie, the call-backs read, the
// files a call-back may import and the document it goes to.
#include "app/HandOff.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Follows a subtitle exchange with Dredgery from the address sent out to the address that comes
// back, the check on the file it names and the choice of the receiving document. The id sent as
// docid is what a returned docid is later matched with. Three of the four tests walk a table of
// rows. The helper writes the same one-cue subtitle text under whatever name it is given, so the
// test files differ by name alone.
void touch(const QString &path) { TestMedia::writeFile(path, "1\n00:00:01,000 --> 00:00:02,000\nHi\n"); }

} // namespace

TEST(HandOff, RequestURLCarriesThePlainPathTheIdAndTheSender)
{
    const QString id = QStringLiteral("0F8C2A44-1B7E-4C39-9D7A-2E5B6C7D8E9F");
    struct Row {
        QString path;
        QByteArray expected;
    };
    // Rows hold the encoded bytes, since QUrl's decoded forms would hide the escaping. Slashes
    // stay plain, a space becomes %20 and é becomes its two UTF-8 bytes, %C3%A9.
    const QList<Row> rows{
        {QStringLiteral("/Users/a/My Movies/film.mkv"),
         "dredgery:/search?fileurl=/Users/a/My%20Movies/film.mkv&docid=" + id.toUtf8() + "&sender=lumivane3"},
        // Delimiters inside a value are encoded so that the value cannot be split or misread.
        {QStringLiteral("/m/a&b=c+d#e?.mkv"),
         "dredgery:/search?fileurl=/m/a%26b%3Dc%2Bd%23e%3F.mkv&docid=" + id.toUtf8() + "&sender=lumivane3"},
        {QStringLiteral("/m/Amélie.mkv"),
         "dredgery:/search?fileurl=/m/Am%C3%A9lie.mkv&docid=" + id.toUtf8() + "&sender=lumivane3"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const QUrl url = HandOff::searchRequestURL(row.path, id);
        EXPECT_EQ(url.toEncoded(), row.expected);
        EXPECT_EQ(url.scheme(), QStringLiteral("dredgery"));
        // A single slash after the scheme means no host. With two, "search" would be read as the
        // host and the path would be empty.
        EXPECT_TRUE(url.host().isEmpty());
        EXPECT_EQ(url.path(), QStringLiteral("/search"));
    }
}

TEST(HandOff, CallBacksAreReadAsTheirPairsSay)
{
    struct Row {
        const char *url;
        bool isCallback;
        QString filePath;
        QString documentId;
    };
    // A call-back without usable pairs still counts as one, with empty fields. Another host, or
    // the scheme in capitals, is refused. %FF is not valid UTF-8, so that pair is dropped whole.
    const QList<Row> rows{
        {"lumivane3://dredgery-file?filepath=%2Ftmp%2Fa.srt&docid=X", true, QStringLiteral("/tmp/a.srt"),
         QStringLiteral("X")},
        {"lumivane3://dredgery-file?filepath=/tmp/a.srt", true, QStringLiteral("/tmp/a.srt"), {}},
        // "+" is a plus sign, not a space.
        {"lumivane3://dredgery-file?filepath=/tmp/C++%20notes+1.srt", true, QStringLiteral("/tmp/C++ notes+1.srt"), {}},
        // Later pairs replace earlier ones; other names are ignored.
        {"lumivane3://dredgery-file?filepath=/a.srt&docid=A&filepath=/b.srt&docid=B&lang=en", true,
         QStringLiteral("/b.srt"), QStringLiteral("B")},
        // Text after a second "=" is lost.
        {"lumivane3://dredgery-file?filepath=/tmp/a=b.srt", true, QStringLiteral("/tmp/a"), {}},
        // Pairs without "=" or that do not decode are left out, never read partly.
        {"lumivane3://dredgery-file?filepath&docid=X", true, {}, QStringLiteral("X")},
        {"lumivane3://dredgery-file?filepath=/tmp/%zz.srt&docid=X", true, {}, QStringLiteral("X")},
        {"lumivane3://dredgery-file?filepath=/tmp/%FF.srt", true, {}, {}},
        {"lumivane3://dredgery-file", true, {}, {}},
        {"lumivane3://other?x=1", false, {}, {}},
        {"LUMIVANE3://dredgery-file?filepath=/tmp/a.srt", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        // The text is passed as it stands: QUrl would lower-case the scheme and hide the row in
        // capitals.
        const std::optional<HandOff::Callback> callback = HandOff::parseCallbackURL(QString::fromUtf8(row.url));
        ASSERT_EQ(callback.has_value(), row.isCallback);
        if (!callback)
            continue;
        EXPECT_EQ(callback->filePath, row.filePath);
        EXPECT_EQ(callback->documentId, row.documentId);
    }
}

TEST(HandOff, OnlyAnAbsolutePathToAnExistingSubtitleFileIsImportable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touch(dir.filePath(QStringLiteral("a.srt")));
    // Same content as a.srt, so the ending must be what refuses it.
    touch(dir.filePath(QStringLiteral("notes.txt")));
    // A folder with a subtitle ending shows that the name alone is not enough.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.srt")));
    struct Row {
        QString path;
        bool importable;
    };
    // The bare a.srt would depend on the working directory of the process.
    const QList<Row> rows{
        {dir.filePath(QStringLiteral("a.srt")), true},
        {dir.filePath(QStringLiteral("missing.srt")), false},
        {dir.filePath(QStringLiteral("notes.txt")), false},
        {dir.filePath(QStringLiteral("folder.srt")), false},
        {QStringLiteral("a.srt"), false},
        {QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(HandOff::isImportableFile(row.path), row.importable);
    }
}

TEST(HandOff, CallBackGoesToItsDocumentElseTheFrontOne)
{
    // Position 0 is the front document. X sits at 1, so a match by id can be told from the
    // fallback to 0.
    const QStringList frontFirst{QStringLiteral("F"), QStringLiteral("X")};
    EXPECT_EQ(HandOff::targetDocumentIndex(frontFirst, QStringLiteral("X")), 1);
    EXPECT_EQ(HandOff::targetDocumentIndex(frontFirst, QStringLiteral("gone")), 0);
    EXPECT_EQ(HandOff::targetDocumentIndex(frontFirst, QString()), 0);
    EXPECT_EQ(HandOff::targetDocumentIndex(frontFirst, QStringLiteral("x")), 0); // compared exactly
    // With no documents there is nothing to fall back to, so -1 must be ruled out before the
    // result is used as an index.
    EXPECT_EQ(HandOff::targetDocumentIndex({}, QStringLiteral("X")), -1);
}
