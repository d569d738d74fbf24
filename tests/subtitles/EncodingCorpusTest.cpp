// Encoding detection accuracy: the sentences of tests/fixtures/encodings (one UTF-8 SRT per
// language) are written out in their usual legacy code pages and in UTF-8 with and without a
// byte-order mark and UTF-16, whole and cut to 1-3 cues, and read back through the whole import.
// Prints one row per language and encoding. Short files (one cue, 60-250 bytes) are read back
// under names that carry their language and under names that don't; two files of the kind whose
// likeliest charset can't decode them are read back whole.
#include "platform/system/CharsetDetector.h"
#include "platform/system/TextEncodings.h"
#include "subtitles/SubtitleImportOperation.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <map>

namespace {

struct Language {
    const char *code;
    QStringList legacy; // MIME names of the usual legacy code pages
};

const QStringList kUnicodeForms = {"UTF-8", "UTF-8 BOM", "UTF-16LE BOM", "UTF-16BE BOM"};

// Encodes strictly through the ICU converter of the encoding table; empty on any character
// the code page lacks (the corpus is written to fit its code pages).
QByteArray encode(const QString &text, const QString &form)
{
    QString mime = form;
    QByteArray prefix;
    if (form.endsWith(QLatin1String(" BOM"))) {
        mime.chop(4);
        prefix = mime == QLatin1String("UTF-8") ? QByteArray("\xEF\xBB\xBF")
            : mime == QLatin1String("UTF-16LE") ? QByteArray("\xFF\xFE")
                                                : QByteArray("\xFE\xFF");
    }
    const TextEncoding *encoding = TextEncodings::forNumber(TextEncodings::numberForCharsetName(mime));
    if (!encoding)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(encoding->icuName, &status);
    if (U_FAILURE(status))
        return {};
    ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    const int32_t n = ucnv_fromUChars(conv, out.data(), int32_t(out.size()),
                                      reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    ucnv_close(conv);
    if (U_FAILURE(status))
        return {};
    out.resize(n);
    return prefix + out;
}

QString firstCues(const QString &srt, int count)
{
    const QStringList blocks = srt.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    return count <= 0 ? srt : blocks.mid(0, count).join(QStringLiteral("\n\n")) + u'\n';
}

QStringList linesOf(const ImportedFile &file)
{
    QStringList lines;
    for (const FFSubtitleItemPtr &cue : file.subtitles)
        lines.append(cue->line);
    return lines;
}

const Language kLanguages[] = {
    {"en", {"windows-1252"}},
    {"fr", {"windows-1252", "iso-8859-1"}},
    {"de", {"windows-1252", "iso-8859-1"}},
    {"es", {"windows-1252", "iso-8859-1"}},
    {"sv", {"windows-1252", "iso-8859-1"}},
    {"cs", {"windows-1250", "iso-8859-2"}},
    {"pl", {"windows-1250", "iso-8859-2"}},
    {"hu", {"windows-1250", "iso-8859-2"}},
    {"ro", {"windows-1250", "iso-8859-2"}},
    {"ru", {"windows-1251", "koi8-r", "iso-8859-5"}},
    {"el", {"windows-1253", "iso-8859-7"}},
    {"tr", {"windows-1254", "iso-8859-9"}},
    {"he", {"windows-1255", "iso-8859-8"}},
    {"ar", {"windows-1256", "iso-8859-6"}},
};

// The cue texts of a language's fixture, in file order, as the import reads the UTF-8 file.
QStringList fixtureLines(const char *code, QString *text)
{
    const QString source = TestMedia::fixturePath(QStringLiteral("encodings/%1.srt").arg(QLatin1String(code)));
    SubtitleImportOperation reference(nullptr, {source}, true);
    reference.run();
    if (reference.result().files.size() != 1)
        return {};
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    *text = QString::fromUtf8(file.readAll());
    return linesOf(reference.result().files.first());
}

bool writeFile(const QString &path, const QByteArray &bytes) { return !TestMedia::writeFile(path, bytes).isEmpty(); }

// Imports `expected` (path -> cue texts) in one operation; the paths whose cues came back
// exactly as expected.
QStringList exactlyDecoded(const std::map<QString, QStringList> &expected)
{
    QStringList paths;
    for (const auto &entry : expected)
        paths.append(entry.first);
    SubtitleImportOperation operation(nullptr, paths, true);
    operation.run();
    QStringList exact;
    for (const ImportedFile &file : operation.result().files) {
        if (expected.at(file.filePath) == linesOf(file))
            exact.append(file.filePath);
    }
    return exact;
}

TEST(EncodingCorpus, DecodesLegacyAndUnicodeFilesExactly)
{
    const auto &languages = kLanguages;
    const int sizes[] = {0, 1, 2, 3}; // 0: the whole file

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Expected {
        QString language;
        QString form;
        bool unicode;
        QStringList lines;
        QByteArray bytes;
    };
    std::map<QString, Expected> expected; // by path
    QStringList paths;
    for (const Language &language : languages) {
        const QString source = TestMedia::fixturePath(QStringLiteral("encodings/%1.srt").arg(language.code));
        SubtitleImportOperation reference(nullptr, {source}, true);
        reference.run();
        ASSERT_EQ(reference.result().files.size(), 1) << source.toStdString();
        const QStringList allLines = linesOf(reference.result().files.first());
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());

        QStringList forms = language.legacy;
        forms += kUnicodeForms;
        for (const QString &form : std::as_const(forms)) {
            for (const int size : sizes) {
                const QByteArray bytes = encode(firstCues(text, size), form);
                ASSERT_FALSE(bytes.isEmpty()) << language.code << " does not fit " << form.toStdString();
                // The name carries no language, so the name search can't help or hurt.
                const QString path = dir.filePath(
                    QStringLiteral("%1-%2-%3.srt").arg(language.code, QString(form).replace(u' ', u'_')).arg(size));
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(bytes);
                out.close();
                paths.append(path);
                expected[path] = {QString::fromLatin1(language.code), form, kUnicodeForms.contains(form),
                                  size ? allLines.mid(0, size) : allLines, bytes};
            }
        }
    }

    SubtitleImportOperation operation(nullptr, paths, true);
    operation.run();
    std::map<QString, QStringList> decoded;
    for (const ImportedFile &file : operation.result().files)
        decoded[file.filePath] = linesOf(file);

    std::map<std::pair<QString, QString>, std::pair<int, int>> table; // (language, form) -> (exact, files)
    int exact = 0, unicodeMisses = 0;
    QStringList misses;
    for (const auto &[path, e] : expected) {
        const bool ok = decoded.count(path) && decoded[path] == e.lines;
        auto &row = table[{e.language, e.form}];
        row.first += ok;
        row.second += 1;
        exact += ok;
        if (!ok) {
            misses.append(
                QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), CharsetDetector::detect(e.bytes).describe()));
            unicodeMisses += e.unicode;
        }
    }
    std::printf("%-9s %-14s %s\n", "language", "encoding", "exact");
    for (const auto &[key, row] : table)
        std::printf("%-9s %-14s %d/%d\n", qPrintable(key.first), qPrintable(key.second), row.first, row.second);
    const double share = 100.0 * exact / double(expected.size());
    std::printf("overall   %d/%zu files decoded exactly (%.1f %%)\n", exact, expected.size(), share);
    if (!misses.isEmpty())
        std::printf("missed:\n  %s\n", qPrintable(misses.join(QStringLiteral("\n  "))));

    EXPECT_EQ(unicodeMisses, 0);
    EXPECT_GE(share, 97.0);
}

// One cue of a fixture as a file of its own: "1", the timing line and the text.
QString singleCue(const QString &srt, int index)
{
    const QStringList blocks = srt.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    QStringList lines = blocks.value(index).split(u'\n');
    if (lines.size() < 3)
        return {};
    lines[0] = QStringLiteral("1");
    return lines.join(u'\n') + u'\n';
}

// Short files are what statistics get wrong most often; a name that carries the language
// (Film.cs.srt) settles them where the name of the same bytes without it (Film-cs.srt) can't.
TEST(EncodingCorpus, ShortFilesUnderLanguageNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::map<QString, QStringList> named, unnamed;
    std::map<QString, QString> describe; // named path -> the detector's answer, for the misses
    for (const Language &language : kLanguages) {
        QString text;
        const QStringList allLines = fixtureLines(language.code, &text);
        ASSERT_FALSE(allLines.isEmpty()) << language.code;
        for (const QString &form : language.legacy) {
            for (int cue = 0; cue < allLines.size(); ++cue) {
                const QByteArray bytes = encode(singleCue(text, cue), form);
                ASSERT_FALSE(bytes.isEmpty()) << language.code << " does not fit " << form.toStdString();
                if (bytes.size() < 60 || bytes.size() > 250)
                    continue;
                const QString stem = QStringLiteral("%1-%2").arg(form).arg(cue);
                const QString withLanguage
                    = dir.filePath(QStringLiteral("%1.%2.srt").arg(stem, QLatin1String(language.code)));
                const QString without
                    = dir.filePath(QStringLiteral("%1-%2.srt").arg(stem, QLatin1String(language.code)));
                ASSERT_TRUE(writeFile(withLanguage, bytes));
                ASSERT_TRUE(writeFile(without, bytes));
                named[withLanguage] = unnamed[without] = {allLines.at(cue)};
                describe[withLanguage] = CharsetDetector::detect(bytes, withLanguage).describe();
            }
        }
    }
    ASSERT_GE(named.size(), 200u);

    const QStringList namedExact = exactlyDecoded(named);
    const QStringList unnamedExact = exactlyDecoded(unnamed);
    std::printf("short files (60-250 bytes): %lld/%zu exact under language names, %lld/%zu under plain names\n",
                static_cast<long long>(namedExact.size()), named.size(), static_cast<long long>(unnamedExact.size()),
                unnamed.size());
    for (const auto &[path, lines] : named) {
        if (!namedExact.contains(path))
            std::printf("  missed %s (%s)\n", qPrintable(QFileInfo(path).fileName()), qPrintable(describe[path]));
    }
    EXPECT_GE(100.0 * double(namedExact.size()) / double(named.size()), 95.0);
    EXPECT_GE(namedExact.size(), unnamedExact.size());
}

// Files whose likeliest charset by the statistics can't decode them (a Hebrew code page for
// Windows-1251 Russian, UTF-16 for Windows-1253 Greek): the next candidate that decodes them is
// taken, whatever their name says.
TEST(EncodingCorpus, LikeliestCharsetThatCannotDecodeGivesWayToTheNext)
{
    const struct {
        const char *name;
        const char *codePage;
        QStringList texts;
    } cases[] = {
        {"cyrillic.srt",
         "windows-1251",
         {"Строка", "Съешь же ещё этих мягких французских булок, да выпей чаю.", "Файл", "Файл", "Проверка", "Файл",
          "Кодировка", "Первая строка", "Съешь же ещё этих мягких французских булок, да выпей чаю."}},
        {"greek.srt",
         "windows-1253",
         {"Παράδειγμα", "Υπότιτλοι", "Ελληνικό κείμενο", "Αρχείο", "Τέλος", "Γραμμή", "Υπότιτλοι", "Υπότιτλοι",
          "Δοκιμή"}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        QString srt;
        for (int i = 0; i < c.texts.size(); ++i) {
            srt += QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,000\n%4\n\n")
                       .arg(i + 1)
                       .arg(i * 3 + 1, 2, 10, QLatin1Char('0'))
                       .arg(i * 3 + 3, 2, 10, QLatin1Char('0'))
                       .arg(c.texts.at(i));
        }
        const QByteArray bytes = encode(srt, QLatin1String(c.codePage));
        ASSERT_FALSE(bytes.isEmpty()) << c.name;
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(writeFile(path, bytes));
        EXPECT_EQ(exactlyDecoded({{path, c.texts}}).size(), 1)
            << c.name << ": " << CharsetDetector::detect(bytes).describe().toStdString();
    }
}

} // namespace
