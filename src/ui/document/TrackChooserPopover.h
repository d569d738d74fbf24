#pragma once
// The popover in which the user picks the audio track and the subtitle track of a movie, adds
// subtitle files and manages each subtitle track (language, writing direction, export, showing
// its file, removal). A one-column list of section titles, tracks, buttons and a spacer, rebuilt
// from the asset when it is shown, after an import and after a removal. Main thread.
#include "platform/reelcore/FFAudioTrack.h"
#include "platform/reelcore/FFSubtitleTrack.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class FFAsset;
class QListWidget;
class SubtitleTracksController;

struct TrackChooserRow {
    enum Kind { SectionTitle, Spacer, AudioTrack, SubtitleOff, SubtitleTrack, Button };
    static constexpr int sectionHeight = 32;
    static constexpr int spacerHeight = 10;
    static constexpr int trackHeight = 32;
    static constexpr int subtitleTrackHeight = 50;
    static constexpr int buttonHeight = 32;
    enum ButtonTag { FromFile = 1, UsingDredgery = 2 };

    Kind kind = SectionTitle;
    QString title;
    QString detail; // subtitle tracks: "Embedded", the file's name, or the kind of a bitmap track
    FFAudioTrackPtr audioTrack;
    FFSubtitleTrackPtr subtitleTrack;
    int tag = 0;
    int height = sectionHeight;
    bool selectable = false;
    bool checked = false;
};

// What a row shows: an audio track's language (else its title, else its stream number); a
// subtitle track's language (else "Unknown", marked "(forced)" for a forced track) and where it
// comes from ("Embedded" or its file's name), or for a bitmap track its kind ("PGS", "VobSub", "DVB").
QString audioTrackTitle(const FFAudioTrack &track);
QString subtitleTrackTitle(const FFSubtitleTrack &track);
QString subtitleTrackSource(const FFSubtitleTrack &track);

// The rows for `asset`: "Audio" and its tracks when it has any; "Subtitles", "Off" and the
// subtitle tracks when it has any; always "Add Subtitles", "From file...", "Using Dredgery..."
// and a spacer.
QList<TrackChooserRow> trackChooserRows(FFAsset *asset);

class TrackChooserPopover : public QFrame {
    Q_OBJECT

public:
    static constexpr int popoverWidth = 320;

    explicit TrackChooserPopover(SubtitleTracksController *controller, QWidget *parent = nullptr);
    ~TrackChooserPopover() override;

    // Rebuilds the rows from the asset and fits the popover's height to them.
    void setupContentArray();
    const QList<TrackChooserRow> &rows() const { return m_rows; }
    QListWidget *tableView() const { return m_table; }
    // The height of all rows together: what the popover's content is sized to.
    int contentHeight() const;

    // Shows the popover next to `anchor` (the control-bar button) with no row selected.
    void popUp(QWidget *anchor);
    // Acts on row `index`: buttons, audio tracks, "Off" and subtitle tracks.
    void activateRow(int index);
    // The action menu of a subtitle track row; null for other rows.
    QMenu *actionMenuForRowAtIndex(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeRowWidget(int index, const TrackChooserRow &row);
    void moveSelection(int step);

    SubtitleTracksController *m_controller = nullptr;
    QListWidget *m_table = nullptr;
    QList<TrackChooserRow> m_rows;
};
