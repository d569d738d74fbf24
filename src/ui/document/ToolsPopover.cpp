/*
 * Builds a popup form whose controls write straight into the Document and are refilled from it,
 * plus an overlay that draws the title-safe rectangle over the player view. The Document holds the
 * values: an edit calls its setter, its change signals lead to updateFromDocument, and that fills
 * the widgets with their signals blocked, so a refill is not written back. Spacings are fractions
 * in the Document and percents in the fields. The overlay reads the same Document whenever it
 * paints and is repainted on titleSafeAreaChanged.
 */
#include "ui/document/ToolsPopover.h"

#include "document/Document.h"

#include "ui/styles/SubtitleStyleControls.h"
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QPushButton *stepButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    return button;
}

// The spacing is taken off both opposite edges, so at the limit of 45 a tenth of the picture's
// width or height is still left.
QDoubleSpinBox *percentField(const QString &name, QWidget *parent)
{
    auto *field = new QDoubleSpinBox(parent);
    field->setAccessibleName(name);
    field->setRange(0, 45);
    field->setDecimals(1);
    field->setSingleStep(0.5);
    field->setSuffix(QStringLiteral(" %"));
    // Without this, typing 12.5 would send 1, 12 and 12.5 to the Document, and each refill could
    // disturb the text being typed.
    field->setKeyboardTracking(false);
    return field;
}

} // namespace

// The handlers check the QPointer on each call, since the Document is not owned and can be deleted
// before the popover.
ToolsPopover::ToolsPopover(Document *document, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_document(document)
{
    setObjectName(QStringLiteral("toolsPopover"));
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(tr("Subtitle Tools"));

    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    column->addLayout(form);

    m_offset = new QDoubleSpinBox(this);
    m_offset->setObjectName(QStringLiteral("subtitlesTimeOffset"));
    m_offset->setAccessibleName(tr("Subtitle Offset"));
    m_offset->setRange(-86400, 86400);
    m_offset->setDecimals(3);
    m_offset->setSingleStep(fineStep);
    m_offset->setSuffix(tr(" s"));
    m_offset->setKeyboardTracking(false);
    form->addRow(tr("Subtitle Offset:"), m_offset);

    auto *steps = new QHBoxLayout;
    const struct {
        QString text;
        double seconds;
    } stepRows[]
        = {{tr("-1 s"), -coarseStep}, {tr("-0.1 s"), -fineStep}, {tr("+0.1 s"), fineStep}, {tr("+1 s"), coarseStep}};
    for (const auto &row : stepRows) {
        QPushButton *button = stepButton(row.text, this);
        // Copied out of the row because the lambda outlives stepRows, a local array of this
        // constructor.
        const double seconds = row.seconds;
        connect(button, &QPushButton::clicked, this, [this, seconds] { addToOffset(seconds); });
        steps->addWidget(button);
    }
    form->addRow(QString(), steps);
    form->addRow(tr("Subtitle Style:"), new SubtitleStyleControls(document, this));

    m_titleSafe = new QCheckBox(tr("Use Title-Safe Area"), this);
    m_titleSafe->setObjectName(QStringLiteral("titleSafeAreaCheckbox"));
    m_titleSafe->setAccessibleName(m_titleSafe->text());
    form->addRow(QString(), m_titleSafe);
    m_vertical = percentField(tr("Vertical Spacing"), this);
    form->addRow(tr("Vertical Spacing:"), m_vertical);
    m_horizontal = percentField(tr("Horizontal Spacing"), this);
    form->addRow(tr("Horizontal Spacing:"), m_horizontal);

    m_reset = stepButton(tr("Reset"), this);
    column->addWidget(m_reset, 0, Qt::AlignRight);

    connect(m_offset, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        if (m_document)
            m_document->setSubtitlesTimeOffset(seconds);
    });
    connect(m_titleSafe, &QCheckBox::toggled, this, [this](bool on) {
        if (m_document)
            m_document->setUseTitleSafeArea(on);
    });
    // The field's 5.0 is stored as 0.05; updateFromDocument multiplies by 100 on the way back.
    connect(m_vertical, &QDoubleSpinBox::valueChanged, this, [this](double percent) {
        if (m_document)
            m_document->setTitleSafeAreaVerticalSpacingPercent(percent / 100.0);
    });
    connect(m_horizontal, &QDoubleSpinBox::valueChanged, this, [this](double percent) {
        if (m_document)
            m_document->setTitleSafeAreaHorizontalSpacingPercent(percent / 100.0);
    });
    connect(m_reset, &QPushButton::clicked, this, [this] { resetToolsPopover(m_document); });
    // The step buttons and Reset change the Document and not the fields, so their results reach
    // the fields through these signals, as do changes made elsewhere.
    if (m_document) {
        connect(m_document, &Document::subtitlesTimeOffsetChanged, this, &ToolsPopover::updateFromDocument);
        connect(m_document, &Document::titleSafeAreaChanged, this, &ToolsPopover::updateFromDocument);
    }
    updateFromDocument();
}

// Works on the Document alone, which is why it can be static. The switch for using the title-safe
// area is not set here.
void ToolsPopover::resetToolsPopover(Document *document)
{
    if (!document)
        return;
    document->setSubtitlesTimeOffset(0);
    // The constants are fractions in spite of their names, so they go in without the division by
    // 100 that the fields need.
    document->setTitleSafeAreaVerticalSpacingPercent(Document::defaultTitleSafeAreaVerticalSpacingPercent);
    document->setTitleSafeAreaHorizontalSpacingPercent(Document::defaultTitleSafeAreaHorizontalSpacingPercent);
}

void ToolsPopover::addToOffset(double seconds)
{
    // Rounded to the millisecond, the precision of the field, so that repeated steps gather no
    // binary error: 0.2 + 0.1 gives 0.30000000000000004, which becomes 300 and is stored as 0.3.
    if (m_document)
        m_document->setSubtitlesTimeOffset(std::round((m_document->subtitlesTimeOffset() + seconds) * 1000.0) / 1000.0);
}

void ToolsPopover::updateFromDocument()
{
    if (!m_document)
        return;
    // Unblocked, the refill would overwrite the Document with rounded values: a spacing of 0.0512
    // shows as 5.1 and would come back as 0.051. The blockers last until the function returns.
    const QSignalBlocker a(m_offset), b(m_titleSafe), c(m_vertical), d(m_horizontal);
    m_offset->setValue(m_document->subtitlesTimeOffset());
    m_titleSafe->setChecked(m_document->useTitleSafeArea());
    m_vertical->setValue(m_document->titleSafeAreaVerticalSpacingPercent() * 100.0);
    m_horizontal->setValue(m_document->titleSafeAreaHorizontalSpacingPercent() * 100.0);
}

void ToolsPopover::popUp(QWidget *anchor)
{
    // The position below is worked out from width() and height(), so the size has to be settled
    // first. The popover is centred on the anchor: 300 wide over an anchor 40 wide, it starts at
    // 20 - 150 = -130 from the anchor's left edge.
    adjustSize();
    QPoint origin = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, -height())) : QPoint();
    if (QScreen *screen = anchor ? anchor->screen() : nullptr) {
        const QRect visible = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. A popover wider than the screen then starts at its left edge.
        origin.setX(std::clamp(origin.x(), visible.left(), std::max(visible.left(), visible.right() - width())));
        origin.setY(std::clamp(origin.y(), visible.top(), std::max(visible.top(), visible.bottom() - height())));
    }
    move(origin);
    show();
}

void ToolsPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    updateFromDocument();
    Q_EMIT popoverShown();
}

// A Qt::Popup also closes on a click outside it, so the signal hangs on the hide event, which
// comes whichever way the popover goes.
void ToolsPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT popoverClosed();
}

// `playerView` must not be null: it is the parent, gives the first geometry and is watched for
// resizes.
TitleSafeAreaPreview::TitleSafeAreaPreview(Document *document, QWidget *playerView)
    : QWidget(playerView)
    , m_document(document)
{
    setObjectName(QStringLiteral("titleSafeAreaPreview"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(playerView->rect());
    playerView->installEventFilter(this);
    if (m_document)
        connect(m_document, &Document::titleSafeAreaChanged, this, qOverload<>(&QWidget::update));
}

// Example: a 1600x900 picture in an 800x600 view is fitted to 800x450 with 75 above it. Spacings
// of 0.05 vertical and 0.02 horizontal take 22.5 and 16 off each side, giving a 768x405 rectangle
// at (16, 97.5).
QRectF TitleSafeAreaPreview::titleSafeRect() const
{
    const QRectF view(rect());
    QSizeF picture = m_document ? m_document->pictureSize() : QSizeF();
    // With no picture size known, the whole view counts as the picture.
    if (picture.isEmpty())
        picture = view.size();
    QSizeF fitted = picture.scaled(view.size(), Qt::KeepAspectRatio);
    QRectF pictureRect(QPointF((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted);
    const double v = m_document ? m_document->titleSafeAreaVerticalSpacingPercent() : 0;
    const double h = m_document ? m_document->titleSafeAreaHorizontalSpacingPercent() : 0;
    return pictureRect.adjusted(fitted.width() * h, fitted.height() * v, -fitted.width() * h, -fitted.height() * v);
}

void TitleSafeAreaPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = titleSafeRect();
    painter.fillRect(area, QColor(255, 255, 255, 30));
    QPen pen(QColor(255, 210, 0), 2, Qt::DashLine);
    painter.setPen(pen);
    painter.drawRect(area);
}

bool TitleSafeAreaPreview::eventFilter(QObject *watched, QEvent *event)
{
    // No layout resizes the overlay, so it follows its parent here, and is raised to stay above
    // the view's other children. The event is passed on, so the view still handles its own resize.
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}
