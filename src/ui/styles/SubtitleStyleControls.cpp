/*
 * Carries subtitle style, size and colour choices from pop-ups, menu and colour dialog to a
 * document, and shows the track's state back in the pop-ups. A choice travels as an index: a
 * position in the library's decoded list for styles, in the size table for sizes, so the order in
 * which entries are added matters. The way back runs through showTrackStyle, called on library,
 * document and asset signals. The pop-ups react to picks by the user, so showing a value doesn't
 * change the document.
 */
#include "ui/styles/SubtitleStyleControls.h"

#include "app/ReferenceTables.h"
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "styles/SubtitleFontSizes.h"
#include "styles/SubtitleStyleLibrary.h"
#include "ui/widgets/AppMenus.h"

#include <QActionGroup>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>

SubtitleStylePopup::SubtitleStylePopup(QWidget *parent)
    : QComboBox(parent)
{
    setAccessibleName(tr("Subtitle Style"));
    setToolTip(tr("Subtitle Style"));
    reload();
    connect(&SubtitleStyleLibrary::shared(), &SubtitleStyleLibrary::stylesChanged, this, &SubtitleStylePopup::reload);
}

void SubtitleStylePopup::reload()
{
    // Clearing and refilling move the current index; with signals blocked, listeners don't take
    // that for a change of style.
    const QSignalBlocker block(this);
    const int previous = currentIndex();
    clear();
    // The uid goes in as item data, by which showTrackStyle finds the entry again. A library that
    // can't be decoded gives an empty pop-up.
    for (const FFSubtitleStylePtr &style :
         SubtitleStyleLibrary::shared().decodedStyles().value_or(QList<FFSubtitleStylePtr>()))
        addItem(style->name, style->uid);
    // Adding to an empty pop-up selects its first entry, so the index is put back: -1 stays -1,
    // and 4 with three entries left becomes 2. The row is kept, not the style; showTrackStyle then
    // selects by uid.
    setCurrentIndex(std::min(previous, count() - 1));
}

void SubtitleStylePopup::showPopup()
{
    reload();
    QComboBox::showPopup();
}

SubtitleStyleControls::SubtitleStyleControls(Document *document, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
{
    m_stylePopup = new SubtitleStylePopup(this);
    m_stylePopup->setCurrentIndex(-1);
    m_sizePopup = new QComboBox(this);
    m_sizePopup->setAccessibleName(tr("Subtitle Size"));
    m_sizePopup->setToolTip(tr("Subtitle Size"));
    m_sizePopup->addItems(fontSizeNames());
    m_sizePopup->setCurrentIndex(-1);
    // activated is sent for a pick by the user, even of the entry already shown, and not for
    // setCurrentIndex.
    connect(m_stylePopup, &QComboBox::activated, this, [this](int index) {
        if (m_document)
            m_document->changeFontStyle(index);
    });
    connect(m_sizePopup, &QComboBox::activated, this, [this](int index) {
        if (m_document)
            m_document->changeFontSize(index);
    });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stylePopup);
    layout->addWidget(m_sizePopup);

    // After the pop-up's own reload, which is connected first.
    connect(&SubtitleStyleLibrary::shared(), &SubtitleStyleLibrary::stylesChanged, this,
            &SubtitleStyleControls::showTrackStyle);
    if (m_document) {
        connect(m_document, &Document::subtitleStyleChanged, this, &SubtitleStyleControls::showTrackStyle);
        if (FFAsset *asset = m_document->asset()) {
            connect(asset, &FFAsset::currentSubtitleTrackChanged, this, &SubtitleStyleControls::showTrackStyle);
            connect(asset, &FFAsset::subtitleTracksChanged, this, &SubtitleStyleControls::showTrackStyle);
        }
    }
    showTrackStyle();
}

// Brings both pop-ups in line with the current track. A text track without a style leaves the
// style pop-up enabled, so that one can be chosen, but disables the sizes, which need a style to
// act on.
void SubtitleStyleControls::showTrackStyle()
{
    FFAsset *asset = m_document ? m_document->asset() : nullptr;
    const FFSubtitleTrackPtr track = asset ? asset->currentSubtitleTrack() : nullptr;
    // Pictures are drawn as they were made: a style or a size does not apply to them.
    const bool pictures = track && track->kind() == SubtitleKind::BitmapPictures;
    const FFSubtitleStyleConstPtr style = track && !pictures ? track->subtitleStyle() : nullptr;
    // Without a track there is nothing the pop-ups could change.
    m_stylePopup->setEnabled(bool(track) && !pictures);
    m_sizePopup->setEnabled(bool(style));
    const QSignalBlocker blockStyle(m_stylePopup);
    const QSignalBlocker blockSize(m_sizePopup);
    // A track's style whose uid is not in the pop-up gives -1, which shows no selection instead of
    // a wrong one.
    m_stylePopup->setCurrentIndex(style ? m_stylePopup->findData(style->uid) : -1);
    m_sizePopup->setCurrentIndex(style ? fontSizeToIndex(style->fontSize) : -1);
}

QColorDialog *showColorPanel(Document *document, QWidget *parent)
{
    // One panel is shared by all callers. It deletes itself on closing, which clears this pointer,
    // and the next call makes a new one.
    static QPointer<QColorDialog> panel;
    if (!panel) {
        panel = new QColorDialog(parent);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setOption(QColorDialog::ShowAlphaChannel);
        // With no OK or Cancel, each colour change is applied at once through currentColorChanged.
        panel->setOption(QColorDialog::NoButtons);
        panel->setWindowTitle(QObject::tr("Colors"));
    }
    // The panel serves the document that showed it last.
    panel->disconnect(SIGNAL(currentColorChanged(QColor)));
    // The panel can outlive the document; the weak pointer then turns later colour changes into
    // nothing. Dropping the earlier connection first keeps one change from reaching several
    // documents or the same one twice.
    QPointer<Document> target(document);
    QObject::connect(panel, &QColorDialog::currentColorChanged, panel, [target](const QColor &color) {
        if (target)
            target->changeFontColor(color);
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

void installSubtitleStyleActions(Document *document, QMainWindow *window, std::function<void()> editSubtitleStyles)
{
    QMenu *menu = appMenu(window, AppMenu::Subtitles);
    QMenu *styles = menu->addMenu(QObject::tr("Style"));
    // The entries are rebuilt at each opening, so the captured index i matches the library's order
    // at that moment. The document is the connection's context, so the connection ends with it.
    QObject::connect(styles, &QMenu::aboutToShow, styles, [styles, document] {
        styles->clear();
        const QList<FFSubtitleStylePtr> list
            = SubtitleStyleLibrary::shared().decodedStyles().value_or(QList<FFSubtitleStylePtr>());
        for (int i = 0; i < list.size(); ++i) {
            QAction *action = styles->addAction(list.at(i)->name);
            QObject::connect(action, &QAction::triggered, document, [document, i] { document->changeFontStyle(i); });
        }
    });
    // The sizes are fixed, so they are added once, with the same indices the size pop-up uses.
    QMenu *sizes = menu->addMenu(QObject::tr("Size"));
    for (int i = 0; i < kSubtitleFontSizeCount; ++i) {
        QAction *action = sizes->addAction(fontSizeNames().at(i));
        QObject::connect(action, &QAction::triggered, document, [document, i] { document->changeFontSize(i); });
    }
    QAction *colors = menu->addAction(QObject::tr("Show Colors"));
    QObject::connect(colors, &QAction::triggered, window, [document, window] { showColorPanel(document, window); });
    // Checked each time the menu opens, since the current track may have changed in between.
    // Picture subtitles turn off style, size and colour; editing the library's styles stays
    // available.
    QObject::connect(menu, &QMenu::aboutToShow, styles, [document, styles, sizes, colors] {
        const FFSubtitleTrackPtr track = document->asset() ? document->asset()->currentSubtitleTrack() : nullptr;
        const bool pictures = track && track->kind() == SubtitleKind::BitmapPictures;
        styles->menuAction()->setEnabled(!pictures);
        sizes->menuAction()->setEnabled(!pictures);
        colors->setEnabled(!pictures);
    });
    QAction *edit = menu->addAction(QObject::tr("Edit Subtitle Styles…"));
    QObject::connect(edit, &QAction::triggered, window, [editSubtitleStyles] {
        // Calling an empty std::function throws, so a missing handler makes the command do
        // nothing.
        if (editSubtitleStyles)
            editSubtitleStyles();
    });
}
