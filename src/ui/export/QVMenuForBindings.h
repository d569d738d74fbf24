#pragma once
// Menus filled from a list, one item per entry. QVMenuForBindings turns an item titled "(-"
// into a separator; QVExportPresetsMenuForBindings builds the export preset menu: folder
// headings (disabled, folder icon, label colour) and indented presets with their template
// icons and descriptions as tool tips.
#include "export/ExportPreset.h"

#include <QList>
#include <QMenu>
#include <QMetaType>

Q_DECLARE_METATYPE(ExportPresetPtr)

class QVMenuForBindings : public QMenu {
    Q_OBJECT
public:
    explicit QVMenuForBindings(const QString &title, QWidget *parent = nullptr);

    // Inserts `item` before the item at `index` (appends past the end); an item titled "(-"
    // becomes a separator and `item` itself is deleted.
    virtual void insertItem(QAction *item, int index);
    // Replaces the menu's content with one item per title.
    void setItemTitles(const QStringList &titles);

protected:
    void insertAt(QAction *item, int index);
};

class QVExportPresetsMenuForBindings : public QVMenuForBindings {
    Q_OBJECT
public:
    explicit QVExportPresetsMenuForBindings(const QString &title, QWidget *parent = nullptr);

    // `item`'s title is a preset's description (compact JSON); the item becomes a separator,
    // a preset item (its data the preset) or a folder heading.
    void insertItem(QAction *item, int index) override;

    // One item per entry of `presets`, in order. Items of real presets carry the entry itself
    // (shared, not a copy) as their data.
    void setPresets(const QList<ExportPresetPtr> &presets);
    // Marks the presets whose size is larger than a movie of `naturalSize`.
    void setMovieSize(const QSizeF &naturalSize);

    static ExportPresetPtr presetOfItem(const QAction *item);
    // Gives `menu` the look of this menu's items (indented presets, headings in the label
    // colour), for another menu that shows the same items.
    static void applyItemStyle(QMenu *menu);

Q_SIGNALS:
    void presetChosen(const ExportPresetPtr &preset);

private:
    QSizeF m_movieSize;
};

// True when `preset` has a size limit above the picture of a movie of `naturalSize`: the
// export keeps the movie's own, smaller size. 720 and 1080 lines follow canExportTo720p and
// canExportTo1080p; other limits compare the heights.
bool presetWouldEnlarge(const ExportPreset &preset, const QSizeF &naturalSize);

// The shipped image `name` (resources/Images/<name>.png and @2x) as a template icon: its
// shape in the palette's text colour, greyed when disabled. Null when there is no such image.
QIcon templateIcon(const QString &name, const QPalette &palette, bool badgeEnlarge = false);
