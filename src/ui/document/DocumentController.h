#pragma once
// The application's document machinery: opens movie files into documents (one document per
// file), knows the open documents in window order (front first), presents open failures and
// keeps the recent-documents list in the settings ("recentDocuments", most recent first, at
// most 10 paths). One shared instance; main thread only.
#include "platform/system/Error.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class Document;
class DocumentWindowController;
class QMainWindow;
class QWidget;

class DocumentController : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumRecentDocumentCount = 10;

    static DocumentController &sharedDocumentController();

    // Open documents, the front window's first, and their window controllers in the same order.
    QList<Document *> documents() const;
    QList<DocumentWindowController *> windowControllers() const { return m_controllers; }
    DocumentWindowController *windowControllerFor(const Document *document) const;
    // The open document of `path` (compared by canonical path), or null.
    Document *documentForURL(const QString &path) const;

    // Opens `path` into a new document and shows its window, or brings the window of the
    // document already open for it to the front. On failure presents the error, stores it in
    // `error` when given, and returns null: no document remains.
    Document *openDocument(const QString &path, Error *error = nullptr);
    void openDocuments(const QStringList &paths);
    // Runs the open panel and opens what the user picks.
    void runOpenPanel(QWidget *parent = nullptr);
    bool openPanelVisible() const { return m_openPanelVisible; }

    // Closes every document at once (quitting).
    void closeAllDocuments();

    QStringList recentDocumentURLs() const;
    void noteNewRecentDocumentURL(const QString &path);
    void clearRecentDocuments();

    // Shows `error` to the user, attached to `parent` when given. `filePath` names the file a
    // failed open was about.
    using ErrorPresenter = std::function<void(QWidget *parent, const Error &error, const QString &filePath)>;
    void presentError(const Error &error, QWidget *parent = nullptr, const QString &filePath = QString());
    // True while an error dialog without a window of its own is on screen.
    bool presentingError() const { return m_freeErrorDialogs > 0; }
    // Replaces the dialog (tests); an empty presenter restores the dialog.
    void setErrorPresenter(ErrorPresenter presenter);
    // The message and the informative text an error is shown with: never a bare code.
    static QPair<QString, QString> messageForError(const Error &error, const QString &filePath);
    // The dialog's details: for a summary error, each of its errors as it would be shown alone.
    static QString detailsForError(const Error &error);

    // Adds the application's menus to a new window.
    using WindowDecorator = std::function<void(QMainWindow *window)>;
    void setWindowDecorator(WindowDecorator decorator) { m_windowDecorator = std::move(decorator); }
    void decorateWindow(QMainWindow *window) const;
    // Opens the style library where the user edits it (the preferences window, above this
    // layer); movie windows' "Edit Subtitle Styles…" runs it. Empty: the command does nothing.
    void setSubtitleStylesEditor(std::function<void()> editor) { m_subtitleStylesEditor = std::move(editor); }
    const std::function<void()> &subtitleStylesEditor() const { return m_subtitleStylesEditor; }

    // Player set-up of `document` has run (the welcome window reloads on it).
    void documentDidFinishOpening(Document *document);

    // Types offered by the open panel.
    static QStringList openPanelNameFilters();

Q_SIGNALS:
    void documentAdded(Document *document);
    void documentRemoved(Document *document);
    void documentOpened(Document *document);
    void recentDocumentsChanged();
    // The user dismissed an error dialog that had no window of its own.
    void errorPresentationEnded();

private:
    explicit DocumentController(QObject *parent = nullptr);
    void addController(DocumentWindowController *controller);
    void removeController(DocumentWindowController *controller);
    void bringToFront(DocumentWindowController *controller);
    static QString canonicalPath(const QString &path);

    QList<DocumentWindowController *> m_controllers;
    ErrorPresenter m_errorPresenter;
    WindowDecorator m_windowDecorator;
    std::function<void()> m_subtitleStylesEditor;
    bool m_openPanelVisible = false;
    int m_freeErrorDialogs = 0;
};
