#pragma once
// The subtitle tracks of one document window: the open panel for subtitle files with its
// encodings menu, the track chooser popover behind its control-bar button, the Subtitles menu,
// the track actions (language, writing direction, export, showing the file, removal), the
// watch on the tracks' files and the discreet alert after files were added by hand. Works on the
// document (its operations), the window (its controls, menus and player view) and the player
// session behind that view. Made by the window controller when the window is made; main thread.
#include "platform/reelcore/FFAudioTrack.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Error.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/TrackChooserPopover.h"

#include <QComboBox>
#include <QFileDialog>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class Document;
class FFPlayerSession;
class QToolButton;
class SubtitleFileWatcher;
class SubtitleSyncController;

// A format a subtitle track can be saved in: an exportable row of the format table.
struct SubtitleExportFormat {
    QString title; // the menu title
    QString extension; // of the file written
    QString iconType; // file type of the menu item's icon
    bool (*write)(const FFSubtitleTrack &track, const QString &path, Error *error);
};

class SubtitleTracksController : public QObject {
    Q_OBJECT

public:
    static constexpr double alertMaximumWidth = 320;
    static constexpr int alertWindowInset = 10;

    // `chooserAnchor` names the button the track chooser pops up from when it is not the
    // control bar's own (the full-screen panel's); null: the control bar's. Neither `document`
    // nor `window` is owned.
    SubtitleTracksController(Document *document, DocumentWindow *window, std::function<QWidget *()> chooserAnchor,
                             QObject *parent = nullptr);
    ~SubtitleTracksController() override;

    Document *document() const { return m_document; }
    DocumentWindow *window() const { return m_window; }
    QToolButton *chooserButton() const { return m_chooserButton; }
    TrackChooserPopover *trackChooser() const { return m_popover; }
    QMenu *subtitlesMenu() const { return m_subtitlesMenu; }
    SubtitleFileWatcher *fileWatcher() const { return m_watcher; }
    SubtitleSyncController *syncController() const { return m_sync; }

    // The five formats of the Export submenu, in menu order.
    static const QList<SubtitleExportFormat> &exportFormats();
    // The encoding of item `index` of the open panel's encodings menu: none for item 0
    // (automatic) and item 1 (the separator), else the code of table entry index - 2.
    static std::optional<int> encodingForMenuIndex(int index);
    // "<movie folder>/<movie name>.<three-letter language>.<extension>" (without a language:
    // "<movie name>.<extension>").
    static QString proposedExportPath(const QString &moviePath, const FFSubtitleTrack &track,
                                      const SubtitleExportFormat &format);

    // The open panel: several subtitle files, the encodings menu below; playback pauses while
    // it is up and resumes however it ends. Not waited for.
    void addSubtitlesFromFile();
    QFileDialog *subtitleFilePanel() const { return m_filePanel; }
    QComboBox *encodingsPopUpButton() const { return m_encodingsPopUp; }
    void searchSubtitlesUsingDredgery();

    void showTrackChooser();
    void closeTrackChooser();

    void selectAudioTrack(const FFAudioTrackPtr &track);
    // Null: "Off", no subtitles drawn.
    void selectSubtitleTrack(const FFSubtitleTrackPtr &track);
    void setTrackLanguage(const FFSubtitleTrackPtr &track, const QString &code);
    // 0 automatic, 1 right to left, 2 left to right.
    void setTrackWritingDirection(const FFSubtitleTrackPtr &track, int direction);
    // A styled track: drawn with the file's own styles, or in the library style from its cues.
    void setTrackUsesFileStyles(const FFSubtitleTrackPtr &track, bool use);
    // Asks where to save (the save panel proposes proposedExportPath and asks before replacing
    // a file), then writes. Not waited for.
    void exportTrack(const FFSubtitleTrackPtr &track, const SubtitleExportFormat &format);
    QFileDialog *exportPanel() const { return m_exportPanel; }
    void revealTrack(const FFSubtitleTrackPtr &track);
    // Removes the track (its file stays); the first remaining track becomes current.
    void removeTrack(const FFSubtitleTrackPtr &track);

    // Language, Writing Direction, "Use the File's Styles" (styled tracks), Export, Synchronize
    // with Audio (and Revert Synchronization), Show in File Manager and Remove for `track`.
    void fillTrackActionMenu(QMenu *menu, const FFSubtitleTrackPtr &track);

Q_SIGNALS:
    // The asset's tracks or their details changed through this controller.
    void tracksEdited();

private:
    void subtitleTracksAdded(int added, bool manuallyAdded);
    void fillSubtitlesMenu();
    // The session of the window's player view, when a movie is loaded in it.
    FFPlayerSession *loadedSession() const;

    QPointer<Document> m_document;
    QPointer<DocumentWindow> m_window;
    std::function<QWidget *()> m_chooserAnchor;
    QToolButton *m_chooserButton = nullptr;
    QPointer<TrackChooserPopover> m_popover;
    QPointer<QMenu> m_subtitlesMenu;
    // The entries this controller put in the Subtitles menu, which other commands share.
    QList<QPointer<QAction>> m_subtitlesMenuActions;
    QPointer<QFileDialog> m_filePanel;
    QPointer<QComboBox> m_encodingsPopUp;
    QPointer<QFileDialog> m_exportPanel;
    SubtitleFileWatcher *m_watcher = nullptr;
    SubtitleSyncController *m_sync = nullptr;
};
