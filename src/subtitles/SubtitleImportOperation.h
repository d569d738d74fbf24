#pragma once
// One batch of subtitle files read on a worker thread of a document's QThreadPool: format
// detection (the format table), decoding, language guess, the reader, tidying. The results
// reach the document in one call of its hand-back function on the main thread, or not at all
// when the operation was cancelled or the document is gone.
//
// The operation may also be run synchronously (the command line, tests): call run() and read
// result() afterwards.
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Error.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

// One file read: what a track is made of.
struct ImportedFile {
    QString filePath;
    QString formatName; // the format table's name of the row that read it
    SubtitleKind kind = SubtitleKind::TextCues;
    QList<FFSubtitleItemPtr> subtitles; // sorted and tidied; empty only for bitmap pictures
    StyledScriptPtr styledScript; // StyledScript kind
    BitmapSubtitlesPtr bitmapSubtitles; // BitmapPictures kind; holds pictures
    QString kindName; // "PGS", "VobSub"… for bitmap pictures
    QString languageTwoCharCode; // from the file name, or named by the file itself
    int encodingUsed = -1; // encoding number; -1 not determined
    bool manuallyAdded = false;
    int unreadTimingLines = 0; // timing-like lines the reader passed over (logged)

    // Where its track comes from: the file path, language and encoding.
    FFSubtitleTrackInit trackInit() const;
    // The track this file makes, of its kind, from `init`.
    FFSubtitleTrackPtr makeTrack(const FFSubtitleTrackInit &init) const;
};

// One file refused, with the error the user is shown (its path in the error's user info).
struct Rejection {
    enum class Reason {
        CouldNotRead, // "Couldn't read file": too large, or not text in the chosen encoding
        UnknownFormat, // "Unknown subtitle file format"
        Empty, // "The subtitle file is empty": nothing but white space
        NoSubtitles, // "Couldn't find any subtitles"
    };
    QString filePath;
    Reason reason;
    Error error;
};

// What one operation read: its files in the order given, and its refusals.
struct SubtitleImportResult {
    QList<ImportedFile> files;
    QList<Rejection> rejections;

    bool isEmpty() const { return files.isEmpty() && rejections.isEmpty(); }
    QList<Error> rejectionErrors() const;
};

class SubtitleImportOperation : public QRunnable {
public:
    // Files larger than this are refused as "Couldn't read file" instead of being read.
    static constexpr qint64 MaximumFileSize = 256ll * 1024 * 1024;

    // `doc` is the document the results are for, held weakly: nothing is handed back once it
    // is gone. It may be null. The results go to the hand-back function (setHandBack).
    SubtitleImportOperation(QObject *doc, const QStringList &filesToImport, bool manually,
                            std::optional<int> encoding = std::nullopt);

    // Receives the result on the main thread, only when the document (if one was given) still
    // exists, the operation was not cancelled and the result is not empty.
    using HandBack = std::function<void(const SubtitleImportResult &result)>;
    void setHandBack(HandBack handBack) { m_handBack = std::move(handBack); }

    // Cancellation: the owner's flag (the document sets it when it goes away). Looked at before
    // each file, before the hand-back and when the hand-back reaches the main thread; once set,
    // no further file is read and nothing is handed back. Without one the operation runs to
    // its end.
    using CancelFlag = std::shared_ptr<const std::atomic_bool>;
    void setCancelFlag(CancelFlag flag) { m_cancelled = std::move(flag); }

    // Queues the operation on `pool`, which runs it on one of its threads and then deletes it.
    // Set the hand-back and the cancel flag first.
    void startOn(QThreadPool &pool);

    // The run of the operation (worker thread, or the caller's thread when called directly).
    void run() override;

    // Reads one file and adds an imported file or a rejection.
    void importFile(const QString &path, bool manuallyAdded);
    // Language code guessed from the file name; never fails, last resort "en".
    static QString getLanguageFromFilename(const QString &path);

    // The result as built so far (complete after run()).
    const SubtitleImportResult &result() const { return m_result; }

    // Cues with the same start become one cue holding both texts, in file order, joined by a
    // line feed, while both show (the later-ending one goes on alone after); then each cue
    // that overlaps the next one is shortened to end where the next begins. Logs "No
    // duration" for zero-length cues.
    static void tidy(QList<FFSubtitleItemPtr> &subtitles);

private:
    bool isCancelled() const { return m_cancelled && m_cancelled->load(); }
    void reject(const QString &path, Rejection::Reason reason, const QString &description, const QString &suggestion);
    void handBack();

    QPointer<QObject> m_doc;
    bool m_forDocument; // a document was given: nothing is handed back once it is gone
    QStringList m_filesToImport;
    bool m_manuallyAdded;
    std::optional<int> m_customEncoding;
    SubtitleImportResult m_result;
    QString m_languageTwoCharCode;
    HandBack m_handBack;
    CancelFlag m_cancelled;
};
