#pragma once
// The menus and controls of one movie window: the Playback and View menus and the control-bar
// buttons (their commands go to the window's playback and sizing), the keys and the scroll
// wheel over the window, the tools and volume popovers with the title-safe preview, and the
// export command. Made by the window's controller once the window exists; main thread only.
#include "export/ExportPreset.h"
#include "ui/document/PlaybackMenus.h"

#include <QObject>
#include <QPointer>

class Document;
class DocumentPlayback;
class DocumentWindow;
class DocumentWindowSizing;
class ExportQueueItem;
class QKeyEvent;
class SubtitleTracksController;
class TitleSafeAreaPreview;
class ToolsPopover;
class VolumePopover;

class DocumentWindowMenus : public QObject, public DocumentWindowCommands {
    Q_OBJECT

public:
    DocumentWindowMenus(Document *document, DocumentWindow *window, DocumentPlayback *playback,
                        DocumentWindowSizing *sizing, SubtitleTracksController *tracks, QObject *parent = nullptr);

    void togglePlayPause() override;
    void gotoBeginning() override;
    void skipBack15Seconds() override;
    void stepBackward() override;
    void stepForward() override;
    void gotoChapter(int index) override;
    void changeVolume(float delta) override;
    void toggleToolsPopover(QWidget *sender = nullptr) override;
    void closeToolsPopover();
    void resetToolsPopover() override;
    void toggleVolumePopover(QWidget *sender = nullptr) override;
    void toggleFullScreen() override;
    void setNormalSize(QObject *sender) override;
    void forceAspectRatio(int tag) override;

    ToolsPopover *toolsPopover() const;
    VolumePopover *volumePopover() const;
    // Shown over the picture while the tools popover is open.
    TitleSafeAreaPreview *titleSafeAreaPreview() const;

    // Queues the export of the document with `preset` (the export pop-up and menu); an output
    // name that can't be found is presented on the window. The job, or null.
    ExportQueueItem *exportWithPreset(const ExportPresetPtr &preset);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);

    Document *m_document = nullptr;
    QPointer<DocumentWindow> m_window;
    DocumentPlayback *m_playback = nullptr;
    DocumentWindowSizing *m_sizing = nullptr;
    QPointer<ToolsPopover> m_toolsPopover;
    QPointer<VolumePopover> m_volumePopover;
    QPointer<TitleSafeAreaPreview> m_titleSafeAreaPreview;
};
