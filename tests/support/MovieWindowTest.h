#pragma once
// The common ground of tests that open movies in windows: a temporary folder, settings that
// keep a movie window quiet (no metadata lookup, no automatic subtitle loading, no automatic
// playback, silent audio output), the errors the document controller would show collected
// instead, and every document closed afterwards.
#include "platform/system/Error.h"
#include "support/TestMedia.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class Document;
class DocumentController;
class DocumentWindowController;

#define REQUIRE_FFMPEG()                                                                                               \
    if (!TestMedia::haveFfmpeg())                                                                                      \
    GTEST_SKIP() << "ffmpeg is not installed"

class MovieWindowTest : public ::testing::Test {
protected:
    struct Presented {
        Error error;
        QString filePath;
    };

    void SetUp() override;
    void TearDown() override;

    static DocumentController &controller();
    static DocumentWindowController *windowOf(const Document *document);

    // `bytes` written to `name` in the temporary folder; returns its path.
    QString writeFile(const QString &name, const QByteArray &bytes);
    // A copy of `source` (the standard movie when empty) named `name` in the temporary folder:
    // the name decides how a movie is opened, and a link would be the same file.
    QString movieNamed(const QString &name, const QString &source = QString());
    // Waits for the window's player set-up.
    static bool waitForSetUp(Document *document);
    // movieNamed(name, source) opened in its window, with the player set up; null on failure.
    Document *openMovie(const QString &name, const QString &source = QString());

    QTemporaryDir dir;
    QList<Presented> presented;
};
