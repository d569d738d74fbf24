/*
 * Saves the open movie windows as a JSON array in the settings and opens them again from it.
 * Saving encodes one object for each window; restoring takes the record out of the settings, opens
 * each usable file through the DocumentController and then decodes the frame and subtitle track
 * onto the new window. A track that is not listed yet is picked later, from the asset's change
 * signal.
 */
#include "ui/document/DocumentRestoration.h"

#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Logging.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace DocumentRestoration {

namespace {

// These strings are the stored format, shared by the encoder and the decoder: with a changed key,
// a record already saved loses that value.
const QString kIdentifier = QStringLiteral("identifier");
const QString kFile = QStringLiteral("file");
const QString kFrame = QStringLiteral("frame");
const QString kTime = QStringLiteral("currentCMTimeValue");
const QString kVolume = QStringLiteral("volume");
const QString kStreamIndex = QStringLiteral("currentSubtitleStreamIndex");

// Makes the first track of `streamIndex` current (the player view sets up its subtitle layer
// on the change); false when none matches.
bool selectStreamIndex(Document *document, int streamIndex)
{
    // Dereferences the asset unchecked, so one must be in place; decodeRestorableState() tests for
    // it first.
    for (const FFSubtitleTrackPtr &track : document->asset()->subtitleTracks()) {
        if (track->streamIndex() == streamIndex) {
            document->setCurrentSubtitleTrack(track);
            return true;
        }
    }
    return false;
}

} // namespace

QVariantMap encodeRestorableState(const Document &document, const DocumentWindow &window, double currentTime)
{
    QVariantMap state;
    state.insert(kIdentifier, QString::fromLatin1(kWindowIdentifier));
    state.insert(kFile, document.fileURL());
    // The geometry is raw bytes; Base64 lets it pass through a JSON string unharmed.
    state.insert(kFrame, QString::fromLatin1(window.saveGeometry().toBase64()));
    state.insert(kTime, currentTime);
    // With no asset both keys stay out, and the decoder then treats the track as not stored.
    if (const FFAsset *asset = document.asset()) {
        state.insert(kVolume, double(asset->volume()));
        const FFSubtitleTrackPtr track = asset->currentSubtitleTrack();
        // -1 records that no track was current; decoding selects nothing for a negative index.
        state.insert(kStreamIndex, track ? track->streamIndex() : -1);
    }
    return state;
}

bool decodeRestorableState(Document &document, DocumentWindow &window, const QVariantMap &state)
{
    const QByteArray frame = QByteArray::fromBase64(state.value(kFrame).toString().toLatin1());
    // False for a missing frame or one Qt rejects. The result is returned whatever happens to the
    // track below.
    const bool framed = !frame.isEmpty() && window.restoreGeometry(frame);
    bool ok = false;
    const int streamIndex = state.value(kStreamIndex).toInt(&ok);
    // A missing key leaves ok false. A stored 2 goes on to the search, while -1 ends here.
    if (!ok || streamIndex < 0)
        return framed;
    FFAsset *asset = document.asset();
    if (!asset || selectStreamIndex(&document, streamIndex))
        return framed;
    // The tracks come after the movie is ready: the first list that holds the stream decides.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(asset, &FFAsset::subtitleTracksChanged, &document,
                                   [document = &document, streamIndex, connection] {
                                       // The lambda is built before connect() returns, so it
                                       // reaches its own connection through the shared pointer. A
                                       // list without the stream keeps the connection for the next
                                       // change; the document as context ends it at the latest.
                                       if (selectStreamIndex(document, streamIndex))
                                           QObject::disconnect(*connection);
                                   });
    return framed;
}

void saveOpenWindows(const DocumentController &documents)
{
    QJsonArray windows;
    for (const DocumentWindowController *controller : documents.windowControllers()) {
        if (!controller->docWindow())
            continue;
        // Without playback the time is recorded as 0.
        const double time = controller->playback() ? controller->playback()->currentTime() : 0.0;
        windows.append(QJsonObject::fromVariantMap(
            encodeRestorableState(*controller->document(), *controller->docWindow(), time)));
    }
    // No windows gives the text "[]", which restoreWindows() reads as an array with nothing to
    // open.
    Settings::instance().setValue(SettingsKeys::restorableDocumentWindows,
                                  QJsonDocument(windows).toJson(QJsonDocument::Compact));
}

int restoreWindows(DocumentController &documents)
{
    Settings &settings = Settings::instance();
    const QByteArray stored = settings.value(SettingsKeys::restorableDocumentWindows).toByteArray();
    if (stored.isEmpty())
        return 0;
    // Removed before the first file is opened, so a run that ends midway does not meet the same
    // record again.
    settings.remove(SettingsKeys::restorableDocumentWindows);
    // Text that does not parse yields an empty array, and the result is 0.
    const QJsonArray windows = QJsonDocument::fromJson(stored).array();
    int opened = 0;
    // Front first in the record: open from the back so the front window ends up in front.
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        const QVariantMap state = windows.at(i).toObject().toVariantMap();
        if (state.value(kIdentifier).toString() != QLatin1String(kWindowIdentifier))
            continue;
        const QString path = state.value(kFile).toString();
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            qCInfo(lcDocument, "Not reopening %s: the file is gone", qPrintable(path));
            continue;
        }
        // A file that already has a document keeps its window as it is and is not counted.
        if (documents.documentForURL(path))
            continue;
        Document *document = documents.openDocument(path);
        DocumentWindowController *controller = document ? documents.windowControllerFor(document) : nullptr;
        if (!controller || !controller->docWindow())
            continue;
        // The flag has to be set before setupPlayerView() reads and clears it. A status settled
        // before the window existed is handled from a zero timer, which fires after this call.
        if (decodeRestorableState(*document, *controller->docWindow(), state))
            controller->setRestoredState(true);
        // Counts the window even when its frame could not be restored.
        ++opened;
    }
    return opened;
}

} // namespace DocumentRestoration
