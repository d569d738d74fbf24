#pragma once
// Shared by the export window tests: movies opened in real movie windows, presets made for the
// tests, and waiting on the real export queue.
#include "document/Document.h"
#include "export/ExportPreset.h"
#include "export/ExportQueueHub.h"
#include "export/ExportQueueItem.h"
#include "settings/Settings.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/export/ExportQueueWindowController.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#define REQUIRE_FFMPEG()                                                                                               \
    if (!TestMedia::haveFfmpeg())                                                                                      \
    GTEST_SKIP() << "ffmpeg is not installed"

namespace ExportTestSupport {

inline DocumentController &documents() { return DocumentController::sharedDocumentController(); }
inline ExportQueueHub &hub() { return ExportQueueHub::sharedInstance(); }

// A preset of the tests: H.264 in MP4 (tagged afterwards) or Matroska; `realTime` reads the
// movie at its own speed (-re), so a 6 s movie exports in about 6 s and can be caught running.
// `outputOptions` go before the output file.
inline ExportPresetPtr testPreset(const QString &identifier, bool realTime,
                                  const QString &extension = QStringLiteral("mp4"),
                                  const QString &outputOptions = QString())
{
    QVariantMap dict;
    dict.insert(QStringLiteral("folder"), QStringLiteral("Tests"));
    dict.insert(QStringLiteral("name"), identifier);
    dict.insert(QStringLiteral("identifier"), identifier);
    dict.insert(
        QStringLiteral("ffmpegArguments"),
        QStringLiteral("-y %1-i {INFILE} -vcodec libx264 -preset ultrafast -pix_fmt yuv420p -acodec aac %3{OUTFILE}.%2")
            .arg(realTime ? QStringLiteral("-re ") : QString(), extension,
                 outputOptions.isEmpty() ? QString() : outputOptions + QLatin1Char(' ')));
    return ExportPreset::modelObjectWithDictionary(dict);
}

class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
        ASSERT_TRUE(dir.isValid());
        Settings &settings = Settings::instance();
        for (const SettingKey &key : {SettingsKeys::autoPlayOnOpen, SettingsKeys::automaticallyFetchMetadata,
                                      SettingsKeys::loadExternalSubtitles})
            settings.setValue(key, false);
        // Most tests export without subtitles; the ones about rendering turn this on.
        settings.setValue(SettingsKeys::loadEmbeddedSubtitles, false);
        documents().setErrorPresenter(
            [this](QWidget *, const Error &error, const QString &) { presented.append(error); });
    }

    void TearDown() override
    {
        // Leave no job running for the next test in this process.
        for (ExportQueueItem *item : hub().exportQueueItemsArray()) {
            if (item->waiting())
                item->cancelExport();
        }
        for (ExportQueueItem *item : hub().exportQueueItemsArray()) {
            if (!item->complete())
                item->cancelExport();
        }
        QTest::qWaitFor([] { return !hub().isBusy(); }, 30000);
        hub().clearCompleteItems();
        documents().closeAllDocuments();
        documents().setErrorPresenter({});
        ExportQueueWindowController::releaseShared();
    }

    // Opens a copy of the standard movie named `name` in a movie window whose player is set up.
    DocumentWindowController *openMovie(const QString &name = QStringLiteral("Holiday.mkv"))
    {
        const QString source = TestMedia::standardMovie();
        EXPECT_FALSE(source.isEmpty());
        const QString path = dir.filePath(name);
        if (!QFile::exists(path))
            EXPECT_TRUE(QFile::copy(source, path));
        Document *document = documents().openDocument(path);
        EXPECT_NE(document, nullptr);
        if (!document)
            return nullptr;
        DocumentWindowController *controller = documents().windowControllerFor(document);
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->playerIsSetUp(); }, 20000));
        return controller;
    }

    static bool waitUntil(const std::function<bool()> &condition, int ms = 60000)
    {
        return QTest::qWaitFor(condition, ms);
    }

    QTemporaryDir dir;
    QList<Error> presented;
};

} // namespace ExportTestSupport
