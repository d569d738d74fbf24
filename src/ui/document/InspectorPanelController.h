#pragma once
// The movie inspector: one floating panel for the whole application that shows and edits the
// document of the active movie window (title and description as they will be tagged, the
// subtitle offset, the title-safe values, the current subtitle track's language and encoding,
// the forced picture size) and shows facts about its movie. Edits are held in the panel and
// committed to the document when the panel loses focus or another document becomes active.
#include <QPointer>
#include <QWidget>

#include "document/Document.h"
#include "platform/reelcore/FFSubtitleTrack.h"
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

class InspectorPanelController : public QWidget {
    Q_OBJECT
public:
    // The shared instance, made on first use.
    static InspectorPanelController &sharedInspectorPanelController();
    // True once the shared instance exists.
    static bool sharedInstanceExists();
    // Deletes the shared instance (at quit), remembering its frame and whether it was shown.
    static void releaseShared();
    // Shows the panel in its remembered frame when it was shown at the last quit.
    static void restoreWindowAtLaunch();

    // Hides the panel when it is visible and active; otherwise shows and activates it.
    void toggleInspectorPanel();
    void showInspectorPanel();
    void hideInspectorPanel();
    bool isInspectorVisible() const { return isVisible(); }
    // "Hide Movie Inspector" when the panel is visible and active, else "Show Movie Inspector".
    static QString toggleTitle();

    Document *inspectedDocument() const { return m_inspectedDocument; }
    // Follows the active movie window: commits pending edits to the document inspected so far,
    // then inspects the active window's document, or none when the active window shows no
    // movie. The panel itself becoming active changes nothing.
    void activeDocumentChanged();
    // Writes the pending edits into the inspected document.
    void commitEditing();
    bool hasPendingEdits() const { return m_pending; }

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QDoubleSpinBox *offsetField() const { return m_offset; }
    QCheckBox *titleSafeCheckBox() const { return m_titleSafe; }
    QDoubleSpinBox *titleSafeVerticalField() const { return m_titleSafeVertical; }
    QDoubleSpinBox *titleSafeHorizontalField() const { return m_titleSafeHorizontal; }
    QComboBox *languagePopUp() const { return m_language; }
    QComboBox *encodingPopUp() const { return m_encoding; }
    QCheckBox *forcedSizeCheckBox() const { return m_forceSize; }
    QSpinBox *forcedWidthField() const { return m_forcedWidth; }
    QSpinBox *forcedHeightField() const { return m_forcedHeight; }
    QLabel *factsLabel(const QString &objectName) const;

Q_SIGNALS:
    void inspectedDocumentChanged(Document *document);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit InspectorPanelController(QWidget *parent = nullptr);
    void setInspectedDocument(Document *document);
    void reloadFromDocument();
    // The language and encoding of `track` (none: disabled).
    void showTrack(const FFSubtitleTrackPtr &track);
    void markPending();
    // Gives every group's captions the width of the widest, so that all fields line up.
    void alignCaptions();

    QPointer<Document> m_inspectedDocument;
    quint64 m_shownTrackId = 0; // the track the language and encoding are of (its id; 0 none)
    bool m_pending = false;
    bool m_loading = false;
    bool m_committing = false;
    QList<QMetaObject::Connection> m_documentConnections;

    QList<QFormLayout *> m_forms;
    QLabel *m_nothing = nullptr;
    QWidget *m_body = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QDoubleSpinBox *m_offset = nullptr;
    QCheckBox *m_titleSafe = nullptr;
    QDoubleSpinBox *m_titleSafeVertical = nullptr;
    QDoubleSpinBox *m_titleSafeHorizontal = nullptr;
    QComboBox *m_language = nullptr;
    QComboBox *m_encoding = nullptr;
    QCheckBox *m_forceSize = nullptr;
    QSpinBox *m_forcedWidth = nullptr;
    QSpinBox *m_forcedHeight = nullptr;
};
