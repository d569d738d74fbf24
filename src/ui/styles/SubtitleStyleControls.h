#pragma once
// The style choices of a movie window: a pop-up of the library's styles and a pop-up of the six
// sizes, showing and changing the document's current subtitle track (changeFontStyle / changeFontSize),
// and the Subtitles menu commands for the same. The style pop-up is filled afresh from the
// library whenever it opens or the library changes.
#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class Document;
class QMainWindow;
class QColorDialog;

class SubtitleStylePopup : public QComboBox {
    Q_OBJECT
public:
    explicit SubtitleStylePopup(QWidget *parent = nullptr);
    void reload();
    void showPopup() override;
};

class SubtitleStyleControls : public QWidget {
    Q_OBJECT
public:
    explicit SubtitleStyleControls(Document *document, QWidget *parent = nullptr);

    QComboBox *stylePopup() const { return m_stylePopup; }
    QComboBox *sizePopup() const { return m_sizePopup; }
    // Shows the style and the size of the document's current subtitle track; both pop-ups are
    // disabled while there is no track.
    void showTrackStyle();

private:
    QPointer<Document> m_document;
    SubtitleStylePopup *m_stylePopup = nullptr;
    QComboBox *m_sizePopup = nullptr;
};

// Puts the Subtitles menu commands of `document`'s movie window in its menu bar: the styles,
// the sizes, showColorPanel and "Edit Subtitle Styles…", which runs `editSubtitleStyles`.
void installSubtitleStyleActions(Document *document, QMainWindow *window, std::function<void()> editSubtitleStyles);

// Brings the shared colour dialog (opacity shown) to the front; its colour goes to the text of
// `document`'s current subtitle track.
QColorDialog *showColorPanel(Document *document, QWidget *parent);
