#pragma once
// One batch of subtitle files read on a worker thread of a document's QThreadPool: format
// detection, decoding, language guess, the reader, tidying. The results reach the document in
// one call of its hand-back function on the main thread, or not at all when the operation was
// cancelled or the document is gone.
//
// The operation may also be run synchronously (the command line, tests): call run() and read
// importedObjects() afterwards.
#include "platform/reelcore/BitmapSubtitles.h"
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/system/Error.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(QList<FFSubtitleItemPtr>)
Q_DECLARE_METATYPE(BitmapSubtitlesPtr)

class SubtitleImportOperation : public QRunnable {
public:
    // Record and collection keys.
    static inline const QString FilePathKey = QStringLiteral("filePath");
    static inline const QString SubtitlesArrayKey = QStringLiteral("subtitlesArray");
    static inline const QString LanguageTwoCharCodeKey = QStringLiteral("languageTwoCharCode");
    static inline const QString EncodingUsedKey = QStringLiteral("encodingUsed");
    static inline const QString ManuallyAddedKey = QStringLiteral("manuallyAdded");
    static inline const QString RejectedFilesKey = QStringLiteral("rejectedFiles");
    // Records of bitmap subtitle files (.sup, .idx/.sub) carry their pictures instead of cues.
    static inline const QString BitmapSubtitlesKey = QStringLiteral("bitmapSubtitles");
    static inline const QString KindNameKey = QStringLiteral("kindName");
    static inline const QString ForcedKey = QStringLiteral("forced");

    // Files larger than this are refused as "Couldn't read file" instead of being read.
    static constexpr qint64 MaximumFileSize = 256ll * 1024 * 1024;

    // `doc` is the document the results are for, held weakly: nothing is handed back once it
    // is gone. It may be null. The results go to the hand-back function (setHandBack).
    // `url` is a security-scoped location opened for the time of the run (may be empty).
    SubtitleImportOperation(QObject *doc, const QStringList &filesToImport, bool manually,
                            std::optional<int> encoding = std::nullopt, const QString &url = QString());

    // Receives the collection on the main thread, only when the document (if one was given)
    // still exists.
    using HandBack = std::function<void(const QVariantMap &importedObjects)>;
    void setHandBack(HandBack handBack) { m_handBack = std::move(handBack); }

    // The run of the operation (worker thread, or the caller's thread when called directly).
    void run() override;

    // Any thread, also after the pool has deleted the operation (through canceller()).
    void cancel() { m_cancelled->store(true); }
    bool isCancelled() const { return m_cancelled->load(); }
    std::function<void()> canceller() const;

    // Reads one file and adds a record or a rejection.
    void importFile(const QString &path, bool manuallyAdded);
    // Language code guessed from the file name; never fails, last resort "en".
    static QString getLanguageFromFilename(const QString &path);

    // The collection as built so far (complete after run()).
    const QVariantMap &importedObjects() const { return m_importedObjects; }
    const QList<Error> &rejectedFiles() const { return m_rejectedFiles; }

    // Accessors for a record of the collection.
    static QList<FFSubtitleItemPtr> subtitlesOf(const QVariantMap &record);
    static BitmapSubtitlesPtr bitmapSubtitlesOf(const QVariantMap &record); // null for text
    static QList<Error> rejectedFilesOf(const QVariantMap &importedObjects);

    // Shortens each cue that overlaps the next one; logs "No duration" for zero-length cues.
    static void tidy(QList<FFSubtitleItemPtr> &subtitles);

private:
    // Reads a .sup, .idx or VobSub .sub file and adds a record or a rejection.
    void importBitmapFile(const QString &path, bool manuallyAdded);
    void reject(const QString &path, const QString &description, const QString &suggestion);
    void handBack();

    QPointer<QObject> m_doc;
    bool m_forDocument; // a document was given: nothing is handed back once it is gone
    QStringList m_filesToImport;
    bool m_manuallyAdded;
    std::optional<int> m_customEncoding;
    QString m_securityScopedURL;
    QVariantMap m_importedObjects;
    QList<Error> m_rejectedFiles;
    QString m_languageTwoCharCode;
    HandBack m_handBack;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};
