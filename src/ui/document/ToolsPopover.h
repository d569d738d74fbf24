#pragma once
// The tools popover of a movie window: the subtitle offset (fine steps of 0.1 s, coarse steps
// of 1 s, any typed value, negative allowed) and the title-safe area (its check box and its two
// spacings), bound both ways to the Document. While it is open, TitleSafeAreaPreview outlines
// the title-safe area on the picture.
#include <QFrame>
#include <QPointer>

class Document;
class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

class ToolsPopover : public QFrame {
    Q_OBJECT

public:
    static constexpr double fineStep = 0.1;
    static constexpr double coarseStep = 1.0;

    explicit ToolsPopover(Document *document, QWidget *parent = nullptr);

    QDoubleSpinBox *offsetField() const { return m_offset; }
    QCheckBox *titleSafeAreaCheckbox() const { return m_titleSafe; }
    // Percent of the picture.
    QDoubleSpinBox *verticalSpacingField() const { return m_vertical; }
    QDoubleSpinBox *horizontalSpacingField() const { return m_horizontal; }
    QPushButton *resetButton() const { return m_reset; }

    // Shows the popover above `anchor` (a control of the window).
    void popUp(QWidget *anchor);

    // Offset 0 and the default spacings (0.05 vertical, 0.02 horizontal).
    static void resetToolsPopover(Document *document);

Q_SIGNALS:
    void popoverShown();
    void popoverClosed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateFromDocument();
    void addToOffset(double seconds);

    QPointer<Document> m_document;
    QDoubleSpinBox *m_offset = nullptr;
    QCheckBox *m_titleSafe = nullptr;
    QDoubleSpinBox *m_vertical = nullptr;
    QDoubleSpinBox *m_horizontal = nullptr;
    QPushButton *m_reset = nullptr;
};

// Outlines the title-safe area of a Document's picture over a player view: the rectangle inset
// by the vertical and horizontal spacings from the picture's edges, the picture fitted into the
// view keeping its ratio. Lets the mouse through.
class TitleSafeAreaPreview : public QWidget {
    Q_OBJECT

public:
    TitleSafeAreaPreview(Document *document, QWidget *playerView);
    // The outlined rectangle in the view's coordinates.
    QRectF titleSafeRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<Document> m_document;
};
