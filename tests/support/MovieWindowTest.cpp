/*
 * Fixture for tests that open movies in real document windows. SetUp() turns off optional loading
 * and autoplay and collects errors in `presented` instead of showing them; the helpers then copy a
 * movie into the test's own directory, open it and wait for its player.
 */
#include "support/MovieWindowTest.h"

#include "settings/Settings.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"

#include <QFile>
#include <QTest>

void MovieWindowTest::SetUp()
{
    qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
    ASSERT_TRUE(dir.isValid());
    Settings &settings = Settings::instance();
    for (const SettingKey &key : {SettingsKeys::automaticallyFetchMetadata, SettingsKeys::loadExternalSubtitles,
                                  SettingsKeys::loadEmbeddedSubtitles, SettingsKeys::autoPlayOnOpen})
        settings.setValue(key, false);
    controller().setErrorPresenter([this](QWidget *, const Error &error, const QString &path) {
        presented.append({error, path});
    });
}

void MovieWindowTest::TearDown()
{
    // Documents close while the presenter is still set, so errors raised meanwhile are collected.
    // It is then removed because it captures this fixture.
    controller().closeAllDocuments();
    controller().setErrorPresenter({});
}

DocumentController &MovieWindowTest::controller() { return DocumentController::sharedDocumentController(); }

DocumentWindowController *MovieWindowTest::windowOf(const Document *document)
{
    return controller().windowControllerFor(document);
}

QString MovieWindowTest::writeFile(const QString &name, const QByteArray &bytes)
{
    return TestMedia::writeFile(dir.filePath(name), bytes);
}

QString MovieWindowTest::movieNamed(const QString &name, const QString &source)
{
    const QString from = source.isEmpty() ? TestMedia::standardMovie() : source;
    EXPECT_FALSE(from.isEmpty());
    const QString path = dir.filePath(name);
    // QFile::copy() doesn't overwrite, so each name can be used once per test.
    EXPECT_TRUE(QFile::copy(from, path)) << path.toStdString();
    return path;
}

bool MovieWindowTest::waitForSetUp(Document *document)
{
    // Keeps processing events for up to 20 s, and returns as soon as the player is ready.
    return QTest::qWaitFor([&] { return windowOf(document)->playerIsSetUp(); }, 20000);
}

Document *MovieWindowTest::openMovie(const QString &name, const QString &source)
{
    // Failures are recorded without stopping the test, so the result may be null, or a document
    // whose player isn't ready.
    Document *document = controller().openDocument(movieNamed(name, source));
    EXPECT_NE(document, nullptr);
    if (document)
        EXPECT_TRUE(waitForSetUp(document));
    return document;
}
