/*
 * Shows and edits the values of one document in a floating tool window that follows the active
 * document window. User edits only mark the panel as pending; they reach the document together in
 * a commit, which happens on Return in the title, on leaving the description or the panel, on
 * hiding it and before the inspected document changes. In the other direction, change notices from
 * the document and its asset refill the fields. Three flags keep the directions apart: one set
 * while fields are filled, so that this isn't taken for editing, one set while a commit writes, so
 * that its notices don't refill the panel halfway, and one for edits not yet committed.
 */
#include "ui/document/InspectorPanelController.h"

#include "app/ReferenceTables.h"
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFAudioTrack.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "settings/Settings.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/PlaybackMenus.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Becomes null by itself when the panel is destroyed, so the next request for the shared panel
// makes a new one instead of using a dangling pointer.
QPointer<InspectorPanelController> g_shared;

// Ten hours in either direction.
constexpr double kMaximumOffsetSeconds = 36000;
constexpr int kMaximumForcedSide = 16384;
// Marks the one temporary entry of the language list. It needs a role of its own because
// Qt::UserRole already holds each entry's language code.
constexpr int kUnlistedLanguageRole = Qt::UserRole + 1;

// A fact's value speaks as its own text; the form ties it to its caption (the caption's buddy),
// so a screen reader announces "Duration: 0:01:30" rather than the caption twice.
QLabel *factLabel(QWidget *parent, const char *objectName)
{
    // The object name is the key by which reloadFromDocument finds the label again through
    // factsLabel().
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

QString streamsText(const QStringList &lines)
{
    return lines.isEmpty() ? InspectorPanelController::tr("None") : lines.join(QLatin1Char('\n'));
}

} // namespace

InspectorPanelController &InspectorPanelController::sharedInspectorPanelController()
{
    // Made on first use and without a parent, so releaseShared() is what has to delete it.
    if (!g_shared)
        g_shared = new InspectorPanelController;
    return *g_shared;
}

bool InspectorPanelController::sharedInstanceExists() { return !g_shared.isNull(); }

void InspectorPanelController::releaseShared()
{
    // Geometry and visibility are read while the panel still exists. If it was never made, the
    // stored settings stay as they are and the delete below does nothing.
    if (g_shared) {
        Settings &settings = Settings::instance();
        settings.setValue(SettingsKeys::inspectorWindowGeometry, g_shared->saveGeometry());
        settings.setValue(SettingsKeys::inspectorWindowVisible, g_shared->isVisible());
    }
    delete g_shared.data();
}

void InspectorPanelController::restoreWindowAtLaunch()
{
    Settings &settings = Settings::instance();
    // When the stored setting says hidden, no panel is made at all.
    if (!settings.boolValue(SettingsKeys::inspectorWindowVisible))
        return;
    InspectorPanelController &panel = sharedInspectorPanelController();
    panel.restoreGeometry(settings.dataValue(SettingsKeys::inspectorWindowGeometry));
    panel.showInspectorPanel();
}

// The fields are built and given their ranges before any signal is connected, so setting them up
// can't count as an edit. The captions are aligned once all groups exist, and the panel is filled
// last.
InspectorPanelController::InspectorPanelController(QWidget *parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("InspectorWindow"));
    setWindowTitle(tr("Movie Inspector"));
    auto *column = new QVBoxLayout(this);

    m_nothing = new QLabel(tr("No movie is selected."), this);
    m_nothing->setObjectName(QStringLiteral("nothingInspectedLabel"));
    m_nothing->setAlignment(Qt::AlignCenter);
    column->addWidget(m_nothing);

    m_body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body, 1);

    // Each form is also remembered in m_forms, from which alignCaptions() measures the captions of
    // all groups together.
    auto group = [this, bodyColumn](const QString &title) {
        auto *box = new QGroupBox(title, m_body);
        auto *form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        bodyColumn->addWidget(box);
        m_forms.append(form);
        return form;
    };
    // The caption is built by hand and made the field's label through setBuddy, since addRow does
    // that only for captions passed as text. The accessible name goes without the colon.
    auto row = [](QFormLayout *form, const QString &label, QWidget *field) {
        field->setAccessibleName(label);
        auto *caption = new QLabel(label + QLatin1Char(':'), field->parentWidget());
        caption->setBuddy(field);
        form->addRow(caption, field);
    };

    QFormLayout *tags = group(tr("Tags"));
    m_title = new QLineEdit(m_body);
    m_title->setObjectName(QStringLiteral("titleField"));
    row(tags, tr("Title"), m_title);
    m_description = new QPlainTextEdit(m_body);
    m_description->setObjectName(QStringLiteral("descriptionField"));
    // Tab leaves the field instead of typing a tab, and leaving it commits the description.
    m_description->setTabChangesFocus(true);
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 4 + 12);
    row(tags, tr("Description"), m_description);

    QFormLayout *subtitles = group(tr("Subtitles"));
    m_offset = new QDoubleSpinBox(m_body);
    m_offset->setObjectName(QStringLiteral("offsetField"));
    m_offset->setRange(-kMaximumOffsetSeconds, kMaximumOffsetSeconds);
    m_offset->setDecimals(3);
    m_offset->setSingleStep(0.1);
    m_offset->setSuffix(tr(" s"));
    row(subtitles, tr("Subtitle offset"), m_offset);
    m_language = new QComboBox(m_body);
    m_language->setObjectName(QStringLiteral("languagePopUp"));
    // The empty code has to stay at index 0: showTrack falls back to that index when there is no
    // track or its code is empty.
    m_language->addItem(tr("Unknown"), QString());
    for (const LanguageEntry &entry : languagesArray()) {
        if (entry.isSeparator())
            m_language->insertSeparator(m_language->count());
        else
            m_language->addItem(entry.name, entry.code);
    }
    row(subtitles, tr("Language"), m_language);
    m_encoding = new QComboBox(m_body);
    m_encoding->setObjectName(QStringLiteral("encodingPopUp"));
    // Index 0 again serves as the fallback, here with -1 as its value.
    m_encoding->addItem(tr("Not determined"), -1);
    for (const EncodingEntry &entry : encodingsArray())
        m_encoding->addItem(entry.name, int(entry.code));
    row(subtitles, tr("Encoding"), m_encoding);

    QFormLayout *placement = group(tr("Picture"));
    m_titleSafe = new QCheckBox(tr("Keep subtitles in the title-safe area"), m_body);
    m_titleSafe->setObjectName(QStringLiteral("titleSafeCheckBox"));
    m_titleSafe->setAccessibleName(m_titleSafe->text());
    placement->addRow(m_titleSafe);
    m_titleSafeVertical = new QDoubleSpinBox(m_body);
    m_titleSafeVertical->setObjectName(QStringLiteral("titleSafeVerticalField"));
    m_titleSafeHorizontal = new QDoubleSpinBox(m_body);
    m_titleSafeHorizontal->setObjectName(QStringLiteral("titleSafeHorizontalField"));
    // The fields show percent while the document holds fractions: 0.05 is shown as 5.0 and divided
    // by 100 again in the commit.
    for (QDoubleSpinBox *box : {m_titleSafeVertical, m_titleSafeHorizontal}) {
        box->setRange(0, 25);
        box->setDecimals(1);
        box->setSingleStep(0.5);
        box->setSuffix(tr(" %"));
    }
    row(placement, tr("Vertical margin"), m_titleSafeVertical);
    row(placement, tr("Horizontal margin"), m_titleSafeHorizontal);
    m_forceSize = new QCheckBox(tr("Force the picture size"), m_body);
    m_forceSize->setObjectName(QStringLiteral("forcedSizeCheckBox"));
    m_forceSize->setAccessibleName(m_forceSize->text());
    placement->addRow(m_forceSize);
    m_forcedWidth = new QSpinBox(m_body);
    m_forcedWidth->setObjectName(QStringLiteral("forcedWidthField"));
    m_forcedHeight = new QSpinBox(m_body);
    m_forcedHeight->setObjectName(QStringLiteral("forcedHeightField"));
    // Starting at 1 keeps a forced size from having an empty side.
    for (QSpinBox *box : {m_forcedWidth, m_forcedHeight})
        box->setRange(1, kMaximumForcedSide);
    row(placement, tr("Width"), m_forcedWidth);
    row(placement, tr("Height"), m_forcedHeight);

    QFormLayout *facts = group(tr("Movie"));
    facts->addRow(tr("File:"), factLabel(m_body, "fileFact"));
    facts->addRow(tr("Container:"), factLabel(m_body, "containerFact"));
    facts->addRow(tr("Duration:"), factLabel(m_body, "durationFact"));
    facts->addRow(tr("Picture size:"), factLabel(m_body, "pictureSizeFact"));
    facts->addRow(tr("Frame rate:"), factLabel(m_body, "frameRateFact"));
    facts->addRow(tr("Audio streams:"), factLabel(m_body, "audioStreamsFact"));
    facts->addRow(tr("Subtitle streams:"), factLabel(m_body, "subtitleStreamsFact"));
    bodyColumn->addStretch(1);
    alignCaptions();

    // textEdited reports typing only, whereas the signals connected below also fire when the code
    // sets a value. That is why markPending checks m_loading.
    connect(m_title, &QLineEdit::textEdited, this, &InspectorPanelController::markPending);
    connect(m_title, &QLineEdit::returnPressed, this, &InspectorPanelController::commitEditing);
    connect(m_description, &QPlainTextEdit::textChanged, this, &InspectorPanelController::markPending);
    for (QDoubleSpinBox *box : {m_offset, m_titleSafeVertical, m_titleSafeHorizontal})
        connect(box, &QDoubleSpinBox::valueChanged, this, &InspectorPanelController::markPending);
    for (QSpinBox *box : {m_forcedWidth, m_forcedHeight})
        connect(box, &QSpinBox::valueChanged, this, &InspectorPanelController::markPending);
    for (QCheckBox *box : {m_titleSafe, m_forceSize})
        connect(box, &QCheckBox::toggled, this, &InspectorPanelController::markPending);
    for (QComboBox *box : {m_language, m_encoding})
        connect(box, &QComboBox::currentIndexChanged, this, &InspectorPanelController::markPending);
    // Follows the check box at once, before anything is committed, so a size can be typed right
    // after ticking it.
    connect(m_forceSize, &QCheckBox::toggled, this, [this](bool on) {
        m_forcedWidth->setEnabled(on);
        m_forcedHeight->setEnabled(on);
    });
    // Leaving the description commits it, as leaving the panel does.
    m_description->installEventFilter(this);

    // The panel learns of a change of document window from the application's focus, so document
    // windows need not report to it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { activeDocumentChanged(); });
    // The pending edits are written and the panel lets go of the document, so nothing here refers
    // to it after its removal.
    connect(&DocumentController::sharedDocumentController(), &DocumentController::documentRemoved, this,
            [this](Document *document) {
                if (document == m_inspectedDocument) {
                    commitEditing();
                    setInspectedDocument(nullptr);
                }
            });
    resize(340, 640);
    // The second call is needed: with no document window active the first one returns before
    // filling anything, and the panel would show its empty fields instead of the text for no
    // movie.
    activeDocumentChanged();
    reloadFromDocument();
}

QLabel *InspectorPanelController::factsLabel(const QString &objectName) const
{
    return findChild<QLabel *>(objectName);
}

QString InspectorPanelController::toggleTitle()
{
    // The same test as in toggleInspectorPanel(), so the menu text matches what the command will
    // do. A panel that is visible but not active is offered as "Show", which brings it to the
    // front. Asking for the title doesn't create the panel.
    const bool shownAndActive = g_shared && g_shared->isVisible() && g_shared->isActiveWindow();
    return shownAndActive ? tr("Hide Movie Inspector") : tr("Show Movie Inspector");
}

void InspectorPanelController::toggleInspectorPanel()
{
    if (isVisible() && isActiveWindow())
        hideInspectorPanel();
    else
        showInspectorPanel();
}

void InspectorPanelController::showInspectorPanel()
{
    show();
    raise();
    activateWindow();
}

void InspectorPanelController::hideInspectorPanel()
{
    // Committed explicitly, so the edits are written before the window goes.
    commitEditing();
    hide();
}

void InspectorPanelController::activeDocumentChanged()
{
    QWidget *active = QApplication::activeWindow();
    // With no active window, or with the panel itself active, the inspected document is kept;
    // otherwise clicking into the panel to edit would empty it.
    if (!active || active == this)
        return;
    // Stays null for a window that isn't a document window or has no controller in the list, and
    // the panel then shows that no movie is selected.
    Document *document = nullptr;
    if (auto *window = qobject_cast<DocumentWindow *>(active)) {
        for (DocumentWindowController *controller :
             DocumentController::sharedDocumentController().windowControllers()) {
            if (controller->docWindow() == window) {
                document = controller->document();
                break;
            }
        }
    }
    setInspectedDocument(document);
}

// The order matters: commitEditing() writes to m_inspectedDocument, so it must run before that is
// replaced, and the old connections must go before the new ones are stored in the same list.
void InspectorPanelController::setInspectedDocument(Document *document)
{
    if (document == m_inspectedDocument)
        return;
    if (m_inspectedDocument)
        commitEditing();
    for (const QMetaObject::Connection &connection : std::as_const(m_documentConnections))
        disconnect(connection);
    m_documentConnections.clear();
    m_inspectedDocument = document;
    if (document) {
        // Shared by all the change notices below. During a commit it does nothing, as the commit
        // reloads once at its end. Without pending edits it refills the whole panel.
        auto reload = [this] {
            if (m_committing)
                return;
            if (!m_pending) {
                reloadFromDocument();
                return;
            }
            // Pending edits stay, but the language and encoding shown are those of the
            // current track: a commit writes them to that track.
            FFAsset *asset = m_inspectedDocument ? m_inspectedDocument->asset() : nullptr;
            const FFSubtitleTrackPtr track = asset ? asset->currentSubtitleTrack() : nullptr;
            // Track id 0 stands for no track, as in showTrack. The language and encoding are
            // refilled only when the track is another one, so a notice about the same track leaves
            // a pending choice alone.
            if ((track ? track->id() : 0) != m_shownTrackId)
                showTrack(track);
        };
        m_documentConnections << connect(document, &Document::subtitlesTimeOffsetChanged, this, reload)
                              << connect(document, &Document::titleSafeAreaChanged, this, reload)
                              << connect(document, &Document::forcedSizeValueChanged, this, reload)
                              << connect(document->metadata(), &DocumentMetadata::currentTMDbInfoItemChanged, this,
                                         reload);
        // A document without an asset has no tracks to watch, so only its own values and its
        // metadata are followed.
        if (FFAsset *asset = document->asset()) {
            m_documentConnections << connect(asset, &FFAsset::subtitleTracksChanged, this, reload)
                                  << connect(asset, &FFAsset::currentSubtitleTrackChanged, this, reload);
        }
    }
    m_pending = false;
    reloadFromDocument();
    Q_EMIT inspectedDocumentChanged(document);
}

// Fills every field from the document, overwriting what is in them, so callers run it only when no
// edits are pending. Without an inspected document it just swaps the body for the message.
void InspectorPanelController::reloadFromDocument()
{
    // Most of the setters below emit the same signals as a user's edit; this keeps markPending
    // from counting them.
    m_loading = true;
    Document *document = m_inspectedDocument;
    m_nothing->setVisible(!document);
    m_body->setVisible(document != nullptr);
    if (document) {
        const TMDbInfoItemPtr info = document->currentTMDbInfoItem();
        m_title->setText(info ? info->title : QString());
        // Replacing the text resets the cursor and the undo history, so it is left alone when it
        // already matches.
        if (m_description->toPlainText() != (info ? info->overview : QString()))
            m_description->setPlainText(info ? info->overview : QString());
        m_offset->setValue(document->subtitlesTimeOffset());
        m_titleSafe->setChecked(document->useTitleSafeArea());
        m_titleSafeVertical->setValue(document->titleSafeAreaVerticalSpacingPercent() * 100);
        m_titleSafeHorizontal->setValue(document->titleSafeAreaHorizontalSpacingPercent() * 100);

        FFAsset *asset = document->asset();
        showTrack(asset ? asset->currentSubtitleTrack() : nullptr);

        const std::optional<QSizeF> forced = document->forcedSizeValue();
        // The size fields are filled even when no size is forced, so ticking the box starts from
        // the document's picture size rather than from 1 × 1.
        const QSizeF size = document->pictureSize();
        m_forceSize->setChecked(forced.has_value());
        m_forcedWidth->setValue(qRound(size.width()));
        m_forcedHeight->setValue(qRound(size.height()));
        // Set here as well, because toggled fires only when the check box changes and a reload may
        // leave it as it was.
        m_forcedWidth->setEnabled(forced.has_value());
        m_forcedHeight->setEnabled(forced.has_value());

        factsLabel(QStringLiteral("fileFact"))->setText(document->fileURL());
        factsLabel(QStringLiteral("containerFact"))->setText(asset ? asset->containerName() : QString());
        // As the window shows times ("0:01:30"): "1.30" read as a second and a half.
        factsLabel(QStringLiteral("durationFact"))
            ->setText(asset && asset->duration() > 0 ? playbackTimeString(qRound64(asset->duration())) : tr("Unknown"));
        // An asset without a picture size, like a missing asset, gives an empty size and is
        // reported as having no picture.
        const QSizeF natural = asset ? asset->naturalSize() : QSizeF();
        factsLabel(QStringLiteral("pictureSizeFact"))
            ->setText(natural.isEmpty() ? tr("No picture")
                                        : tr("%1 × %2").arg(qRound(natural.width())).arg(qRound(natural.height())));
        factsLabel(QStringLiteral("frameRateFact"))
            ->setText(asset && asset->frameRate() > 0 ? tr("%1 frames per second").arg(asset->frameRate(), 0, 'f', 3)
                                                      : tr("Unknown"));
        QStringList audio;
        if (asset) {
            for (const FFAudioTrackPtr &stream : asset->audioTracks()) {
                // The codec name comes first, then whatever is known of language, channels and
                // title: "aac, eng, 2 channels", for example, for a stream without a title.
                QStringList parts{stream->codecName};
                if (!stream->language.isEmpty())
                    parts << stream->language;
                // Without a translation table "%n" texts keep their source words: one is said apart.
                if (stream->channels > 0)
                    parts << (stream->channels == 1 ? tr("1 channel") : tr("%n channels", nullptr, stream->channels));
                if (!stream->title.isEmpty())
                    parts << stream->title;
                audio << parts.join(QStringLiteral(", "));
            }
        }
        factsLabel(QStringLiteral("audioStreamsFact"))->setText(streamsText(audio));
        QStringList subtitleStreams;
        if (asset) {
            for (const FFSubtitleTrackPtr &stream : asset->subtitleTracks()) {
                if (!stream)
                    continue;
                // An embedded stream is named by its index, an external one by its file name
                // without the folder: "/films/a.srt" in English reads "a.srt (English)".
                const QString name = stream->embedded() ? tr("Embedded stream %1").arg(stream->streamIndex())
                                                        : QFileInfo(stream->filePath()).fileName();
                const QString language = stream->language();
                subtitleStreams << (language.isEmpty() ? name : tr("%1 (%2)").arg(name, language));
            }
        }
        factsLabel(QStringLiteral("subtitleStreamsFact"))->setText(streamsText(subtitleStreams));
    }
    m_loading = false;
}

// Points the language and encoding lists at a track, or disables both and shows index 0 when there
// is none. It runs within a full reload and also alone, when the current track changes while other
// edits are pending.
void InspectorPanelController::showTrack(const FFSubtitleTrackPtr &track)
{
    // The former value is put back at the end rather than false: within reloadFromDocument the
    // guard must stay up for the fields filled after this call.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_shownTrackId = track ? track->id() : 0;
    m_language->setEnabled(bool(track));
    // The encoding can be chosen only for a track that isn't embedded; the commit reads this
    // enabled state to decide whether to write it.
    m_encoding->setEnabled(track && !track->embedded());
    // A code the list doesn't hold (a stream tagged "qaa", say) gets an entry of its own while
    // its track is shown, so that a commit writes it back as it was.
    const int unlisted = m_language->findData(true, kUnlistedLanguageRole);
    if (unlisted >= 0)
        m_language->removeItem(unlisted);
    int language = track ? m_language->findData(track->languageCode()) : 0;
    // The result is negative only when there is a track, so it can be used without a check. For
    // "qaa", absent from the list, an entry goes in at index 1, just below "Unknown", named by the
    // track's language or, failing that, by the code itself.
    if (language < 0 && !track->languageCode().isEmpty()) {
        const QString name = track->language();
        m_language->insertItem(1, name.isEmpty() ? track->languageCode() : name, track->languageCode());
        m_language->setItemData(1, true, kUnlistedLanguageRole);
        language = 1;
    }
    // An empty code that isn't found gives -1, which becomes index 0.
    m_language->setCurrentIndex(std::max(0, language));
    const int encoding = track ? m_encoding->findData(track->encoding()) : 0;
    m_encoding->setCurrentIndex(std::max(0, encoding));
    m_loading = wasLoading;
}

// Changes made by the code while filling the fields, or with no document to write to, don't count
// as edits.
void InspectorPanelController::markPending()
{
    if (!m_loading && m_inspectedDocument)
        m_pending = true;
}

// Writes all fields to the inspected document in one go. Calling it again, or with nothing
// pending, does nothing, so the several events that can end an edit may each call it.
void InspectorPanelController::commitEditing()
{
    Document *document = m_inspectedDocument;
    if (!m_pending || !document) {
        m_pending = false;
        return;
    }
    m_pending = false;
    // Every value is read before the first write: each write makes the document announce a
    // change, and the panel reloads from it.
    const QString title = m_title->text();
    const QString description = m_description->toPlainText();
    const double offset = m_offset->value();
    const bool titleSafe = m_titleSafe->isChecked();
    const double vertical = m_titleSafeVertical->value() / 100;
    const double horizontal = m_titleSafeHorizontal->value() / 100;
    // Read now together with the values, since the enabled states tell whether there is a track to
    // write to and whether its encoding may be changed.
    const bool languageEditable = m_language->isEnabled();
    const QString language = m_language->currentData().toString();
    const bool encodingEditable = m_encoding->isEnabled();
    const int encoding = m_encoding->currentData().toInt();
    // An unticked box gives no size, which removes a forced size set earlier.
    const std::optional<QSizeF> forcedSize = m_forceSize->isChecked()
        ? std::optional<QSizeF>(QSizeF(m_forcedWidth->value(), m_forcedHeight->value()))
        : std::nullopt;

    // From here until the flag is cleared the change notices are ignored by the reload handler.
    m_committing = true;
    DocumentMetadata *metadata = document->metadata();
    const TMDbInfoItemPtr info = metadata->currentTMDbInfoItem();
    // A copy, so the description is still compared with the text from before the title was
    // written. Without an item both are compared with empty texts.
    const TMDbInfoItem current = info ? *info : TMDbInfoItem();
    // Title and description go through the setters for edited texts only when they differ, so
    // committing another field, the offset say, doesn't turn them into edited ones.
    if (title != current.title)
        metadata->setEditedTitle(title);
    if (description != current.overview)
        metadata->setEditedOverview(description);
    document->setSubtitlesTimeOffset(offset);
    document->setUseTitleSafeArea(titleSafe);
    document->setTitleSafeAreaVerticalSpacingPercent(vertical);
    document->setTitleSafeAreaHorizontalSpacingPercent(horizontal);
    if (languageEditable && document->asset())
        document->setSubtitleTrackLanguage(document->asset()->currentSubtitleTrack(), language);
    if (encodingEditable)
        document->setCurrentSubtitleTrackEncoding(encoding);
    document->setForcedSizeValue(forcedSize);
    m_committing = false;
    // Shows what the document holds now, in place of the notices skipped during the writes.
    reloadFromDocument();
}

void InspectorPanelController::alignCaptions()
{
    // Each group lays out its own rows: one caption width for all puts every field in one column.
    QList<QWidget *> captions;
    int width = 0;
    for (QFormLayout *form : std::as_const(m_forms)) {
        for (int row = 0; row < form->rowCount(); ++row) {
            // The rows of the two check boxes span the form and have no caption, so there is no
            // item here and they are passed over.
            QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole);
            if (QWidget *caption = item ? item->widget() : nullptr) {
                // A width set by an earlier run is cleared before measuring, so it can't influence
                // the new one. With captions 60, 95 and 80 pixels wide, all end up at least 95
                // wide.
                caption->setMinimumWidth(0);
                width = std::max(width, caption->sizeHint().width());
                captions.append(caption);
            }
        }
    }
    for (QWidget *caption : std::as_const(captions))
        caption->setMinimumWidth(width);
}

void InspectorPanelController::changeEvent(QEvent *event)
{
    // Going to another window commits the edits, without waiting for the inspected document to
    // change.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        commitEditing();
    // A new font or style changes the width the captions need.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        alignCaptions();
    QWidget::changeEvent(event);
}

bool InspectorPanelController::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: it is passed on below, so the text field still handles its loss
    // of focus.
    if (watched == m_description && event->type() == QEvent::FocusOut)
        commitEditing();
    return QWidget::eventFilter(watched, event);
}
