#pragma once
// The metadata popover of a movie window: what the online lookup found (poster, title, year,
// description, people, content rating) in a movie or a television layout chosen by the kind,
// the other results, searching again and the item's web pages. Its fields edit the document's
// metadata, so the edits reach the tags of later exports. Everything it shows comes from the
// document's DocumentMetadata; the lookups run there, never blocking the window.
#include <QFrame>
#include <QPointer>

class DocumentMetadata;
class DocumentWindow;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;

// One of the two layouts: the movie layout (kinds 0 and 2) or the television layout.
class MetadataLayoutView : public QWidget {
    Q_OBJECT
public:
    MetadataLayoutView(bool television, DocumentMetadata *metadata, QWidget *parent = nullptr);

    // Shows the metadata's current values; a field being edited keeps the user's text.
    void updateValues();
    // Writes the fields' texts into the metadata (editing ended).
    void commitEdits();

    bool television() const { return m_television; }
    QLabel *posterView() const { return m_poster; }
    QLineEdit *titleTextField() const { return m_title; }
    QLineEdit *releaseDateTextField() const { return m_releaseDate; }
    QPlainTextEdit *movieDescriptionTextField() const { return m_description; }
    QLineEdit *directorsTextField() const { return m_directors; }
    QLineEdit *actorsTextField() const { return m_actors; }
    QLabel *yearLabel() const { return m_year; }
    QLabel *contentRatingLabel() const { return m_rating; }
    QLineEdit *seriesTextField() const { return m_series; }
    QSpinBox *seasonField() const { return m_season; }
    QSpinBox *episodeField() const { return m_episode; }

Q_SIGNALS:
    void editingEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_television = false;
    QPointer<DocumentMetadata> m_metadata;
    QLabel *m_poster = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_series = nullptr;
    QSpinBox *m_season = nullptr;
    QSpinBox *m_episode = nullptr;
    QLabel *m_year = nullptr;
    QLineEdit *m_releaseDate = nullptr;
    QLabel *m_rating = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLineEdit *m_directors = nullptr;
    QLineEdit *m_actors = nullptr;
};

class MetadataPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int emptyWidth = 480;
    static constexpr int emptyHeight = 100;
    // Names of the kinds, by kind number (0 movie, 1 television episode, 2 to 4 the others).
    static QStringList kindNames();

    explicit MetadataPopover(DocumentMetadata *metadata, QWidget *parent = nullptr);

    unsigned videoKindIndex() const { return m_videoKindIndex; }
    // Stores the index; with a current item, writes it as the item's kind and lays out again.
    void setVideoKindIndex(unsigned index);
    // Puts the layout of the kind in the scroll view, or sizes 480 × 100 without an item.
    void setupViews();
    // Keeps the width; the height follows the shown layout.
    void resizePopoverToFitContent();

    // Shows the popover next to `anchor` (above it when there is no room below), or hides it.
    void toggle(QWidget *anchor);

    MetadataLayoutView *containerViewMovie() const { return m_movieView; }
    MetadataLayoutView *containerViewTVShow() const { return m_tvView; }
    QScrollArea *metadataScrollView() const { return m_scrollView; }
    QComboBox *kindPopUp() const { return m_kindPopUp; }
    QComboBox *resultsPopUp() const { return m_resultsPopUp; }
    QPushButton *searchAgainButton() const { return m_searchAgain; }
    QPushButton *showOnTMDbButton() const { return m_showOnTMDb; }
    QPushButton *showOnIMDbButton() const { return m_showOnIMDb; }
    QLabel *statusLabel() const { return m_status; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Right edges aligned with the anchor's, below it, or above it when there is no room below.
    void placeAgainstAnchor();
    void reloadResults();
    void updateStatus();
    void updateButtons();
    void metadataItemChanged();

    QPointer<DocumentMetadata> m_metadata;
    unsigned m_videoKindIndex = 0;
    QComboBox *m_kindPopUp = nullptr;
    QScrollArea *m_scrollView = nullptr;
    MetadataLayoutView *m_movieView = nullptr;
    MetadataLayoutView *m_tvView = nullptr;
    QComboBox *m_resultsPopUp = nullptr;
    QPushButton *m_searchAgain = nullptr;
    QPushButton *m_showOnTMDb = nullptr;
    QPushButton *m_showOnIMDb = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_resultsRow = nullptr;
    QPointer<QWidget> m_anchor;
};

// Adds the button that shows the popover to the window's control bar; the popover is made
// with the button and belongs to the window.
QToolButton *addMetadataPopoverButton(DocumentWindow *window, DocumentMetadata *metadata);
