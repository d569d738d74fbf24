/*
 * Builds menus from lists and paints the export preset menu in its own style. Each title goes
 * through the virtual insertItem(): the base class handles separators, while the preset class
 * reads the title as JSON, fills text, icon and data from it and hands the action to insertAt().
 * Indentation and heading marks travel as dynamic properties on the action, which
 * IndentingMenuStyle reads back while drawing. A preset larger than the movie is shown in italics
 * with a badge; insertItem() applies this from the stored movie size, and setMovieSize() renews it
 * for items already there, so either may come first.
 */
#include "ui/export/QVMenuForBindings.h"

#include "export/ExportStarter.h"
#include "platform/system/Resources.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QJsonDocument>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionMenuItem>

namespace {

constexpr int kIconSize = 16;
constexpr int kIndentWidth = 16;
constexpr char kIndentationLevel[] = "indentationLevel";
constexpr char kFolderHeading[] = "folderHeading";

// Draws items with an indentation level shifted to the right, and folder headings, which are
// disabled, in the label colour rather than greyed out.
class IndentingMenuStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *menu = qobject_cast<const QMenu *>(widget);
        const auto *itemOption = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !menu || !itemOption) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem shifted(*itemOption);
        // The option does not name its action, so it is found by position. The original rect has
        // to be used for this, before the shift moves the copy.
        if (const QAction *item = menu->actionAt(option->rect.center())) {
            const int level = item->property(kIndentationLevel).toInt();
            if (level > 0) {
                // Level 1 moves the left edge 16 pixels to the right; the right edge stays, so the
                // item gets narrower.
                shifted.rect.adjust(level * kIndentWidth, 0, 0, 0);
                shifted.menuRect.adjust(level * kIndentWidth, 0, 0, 0);
            }
            if (item->property(kFolderHeading).toBool()) {
                QPalette label = shifted.palette;
                // Base styles differ in the role they paint menu text with, so all three get the
                // active text colour.
                for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                    label.setColor(QPalette::Disabled, role, label.color(QPalette::Active, QPalette::WindowText));
                shifted.palette = label;
            }
        }
        QProxyStyle::drawControl(element, &shifted, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        // Each menu item gets one level of extra width, so that an indented title still fits after
        // drawControl() has shifted it.
        if (type == CT_MenuItem)
            result.rwidth() += kIndentWidth;
        return result;
    }
};

// `shape`'s alpha filled with `colour`.
QPixmap tinted(const QImage &shape, const QColor &colour)
{
    QImage out = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn keeps the alpha of the shape and takes the colour from the fill, so the original
    // colours of the image do not matter.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return QPixmap::fromImage(out);
}

// A small upward arrow in the lower right corner: the movie is smaller than the preset.
void drawEnlargeBadge(QImage &image)
{
    // The coordinates below are on a 16 by 16 grid: a 32 pixel image gives s = 2 and the badge
    // grows with it.
    const qreal s = image.width() / qreal(kIconSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(s, s);
    // Empties the corner first; otherwise the badge would merge with the picture once tinted()
    // keeps nothing but alpha.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(9, 8, 7, 8));
    p.fillRect(QRectF(9, 8, 7, 8), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(Qt::NoPen);
    // Black only supplies opaque alpha: tinted() runs later and replaces the colour.
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(12.5, 8.5), QPointF(16, 12), QPointF(9, 12)}));
    p.drawRect(QRectF(11.5, 12, 2, 4));
}

} // namespace

QVMenuForBindings::QVMenuForBindings(const QString &title, QWidget *parent)
    : QMenu(title, parent)
{
}

void QVMenuForBindings::insertAt(QAction *item, int index)
{
    const QList<QAction *> items = actions();
    // A negative index or one past the end leaves `before` null, and insertAction() then appends.
    QAction *before = index >= 0 && index < items.size() ? items.at(index) : nullptr;
    if (!item->parent())
        item->setParent(this);
    insertAction(before, item);
}

void QVMenuForBindings::insertItem(QAction *item, int index)
{
    if (item->text() == QLatin1String("(-")) {
        delete item;
        auto *separator = new QAction(this);
        separator->setSeparator(true);
        insertAt(separator, index);
        return;
    }
    insertAt(item, index);
}

void QVMenuForBindings::setItemTitles(const QStringList &titles)
{
    // clear() deletes the actions that this menu owns and no other widget shows, so pointers to
    // earlier items must not be kept.
    clear();
    for (const QString &title : titles)
        insertItem(new QAction(title, this), int(actions().size()));
}

QVExportPresetsMenuForBindings::QVExportPresetsMenuForBindings(const QString &title, QWidget *parent)
    : QVMenuForBindings(title, parent)
{
    applyItemStyle(this);
}

void QVExportPresetsMenuForBindings::applyItemStyle(QMenu *menu)
{
    auto *style = new IndentingMenuStyle;
    // setStyle() does not take ownership; as a child the style is deleted with the menu.
    style->setParent(menu);
    menu->setStyle(style);
}

void QVExportPresetsMenuForBindings::insertItem(QAction *item, int index)
{
    const ExportPresetPtr preset
        = ExportPreset::modelObjectWithDictionary(QJsonDocument::fromJson(item->text().toUtf8()).toVariant());
    if (preset->isSeparator()) {
        item->setText(QStringLiteral("(-"));
        QVMenuForBindings::insertItem(item, index);
        return;
    }
    if (!preset->isFolderHeading()) {
        item->setText(preset->name);
        item->setToolTip(preset->desc);
        item->setStatusTip(preset->desc);
        item->setData(QVariant::fromValue(preset));
        item->setEnabled(true);
        // The preset is looked up on the click, not captured, so data stored on the item after
        // this call is what gets sent.
        connect(item, &QAction::triggered, this, [this, item] {
            if (ExportPresetPtr chosen = presetOfItem(item))
                Q_EMIT presetChosen(chosen);
        });
        // Before the first setMovieSize() the size is invalid and no preset is marked.
        const bool enlarges = m_movieSize.isValid() && presetWouldEnlarge(*preset, m_movieSize);
        item->setProperty("enlargesMovie", enlarges);
        if (enlarges) {
            QFont font = item->font();
            font.setItalic(true);
            item->setFont(font);
            item->setToolTip(tr("%1\nThe movie is smaller than this preset's size: it keeps its own size of %2 × %3.")
                                 .arg(preset->desc)
                                 .arg(qRound(m_movieSize.width()))
                                 .arg(qRound(m_movieSize.height())));
        }
        if (!preset->icon.isNull())
            item->setIcon(templateIcon(preset->icon, palette(), enlarges));
        item->setProperty(kIndentationLevel, 1);
        item->setIconVisibleInMenu(true);
    } else {
        item->setText(preset->folder);
        item->setIcon(QFileIconProvider().icon(QFileIconProvider::Folder).pixmap(kIconSize, kIconSize));
        item->setFont(QApplication::font("QMenu"));
        item->setProperty(kFolderHeading, true);
        item->setData(QVariant::fromValue(preset));
        // Enabled follows the identifier, which headings lack.
        item->setEnabled(!preset->identifier.isNull());
    }
    insertAt(item, index);
}

void QVExportPresetsMenuForBindings::setPresets(const QList<ExportPresetPtr> &presets)
{
    clear();
    for (const ExportPresetPtr &entry : presets) {
        auto *item = new QAction(entry->description(), this);
        const int index = int(actions().size());
        insertItem(item, index);
        // The list's own preset, not the copy read back from the title.
        if (!item->isSeparator() && !entry->isFolderHeading())
            item->setData(QVariant::fromValue(entry));
    }
}

void QVExportPresetsMenuForBindings::setMovieSize(const QSizeF &naturalSize)
{
    m_movieSize = naturalSize;
    for (QAction *item : actions()) {
        // Separators carry no preset, and headings keep their look.
        const ExportPresetPtr preset = presetOfItem(item);
        if (!preset || preset->isFolderHeading())
            continue;
        // An invalid size clears the marks: each preset then gets its upright font, plain tool tip
        // and unbadged icon back.
        const bool enlarges = naturalSize.isValid() && presetWouldEnlarge(*preset, naturalSize);
        item->setProperty("enlargesMovie", enlarges);
        QFont font = item->font();
        font.setItalic(enlarges);
        item->setFont(font);
        item->setToolTip(enlarges
                             ? tr("%1\nThe movie is smaller than this preset's size: it keeps its own size of %2 × %3.")
                                   .arg(preset->desc)
                                   .arg(qRound(naturalSize.width()))
                                   .arg(qRound(naturalSize.height()))
                             : preset->desc);
        // The badge is part of the pixels, so the icon is made again instead of changed.
        if (!preset->icon.isNull())
            item->setIcon(templateIcon(preset->icon, palette(), enlarges));
    }
}

ExportPresetPtr QVExportPresetsMenuForBindings::presetOfItem(const QAction *item)
{
    return item ? item->data().value<ExportPresetPtr>() : ExportPresetPtr();
}

bool presetWouldEnlarge(const ExportPreset &preset, const QSizeF &naturalSize)
{
    // No limit, or an unknown movie size, counts as no enlargement.
    if (preset.maxHeight <= 0 || !naturalSize.isValid())
        return false;
    if (preset.maxHeight == 1080)
        return !canExportTo1080p(naturalSize);
    if (preset.maxHeight == 720)
        return !canExportTo720p(naturalSize);
    // Only heights count here: with a limit of 480, a 640 × 360 movie gives true and one 480 high
    // gives false.
    return naturalSize.height() < preset.maxHeight;
}

QIcon templateIcon(const QString &name, const QPalette &palette, bool badgeEnlarge)
{
    const QDir images(QDir(lumivaneResourcesDir()).filePath(QStringLiteral("Images")));
    QIcon icon;
    for (const QString &file : {name + QStringLiteral(".png"), name + QStringLiteral("@2x.png")}) {
        QImage shape(images.filePath(file));
        if (shape.isNull())
            continue;
        shape = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Done before tinting, so that the badge takes the colour of each mode.
        if (badgeEnlarge)
            drawEnlargeBadge(shape);
        QPixmap normal = tinted(shape, palette.color(QPalette::Active, QPalette::WindowText));
        QPixmap disabled = tinted(shape, palette.color(QPalette::Disabled, QPalette::WindowText));
        QPixmap selected = tinted(shape, palette.color(QPalette::Active, QPalette::HighlightedText));
        // The width sets the ratio, not the file name: 16 pixels give 1 and 32 give 2, so both
        // show 16 units wide.
        const qreal ratio = shape.width() / qreal(kIconSize);
        for (QPixmap *p : {&normal, &disabled, &selected})
            p->setDevicePixelRatio(ratio);
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(disabled, QIcon::Disabled);
        // A highlighted item is drawn with the Active or the Selected pixmap, depending on the
        // style, so both have the highlighted text colour.
        icon.addPixmap(selected, QIcon::Active);
        icon.addPixmap(selected, QIcon::Selected);
    }
    return icon;
}
