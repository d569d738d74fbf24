#pragma once
// How subtitle text looks: font, size, colours, outline, shadow, backing plate, alignment
// and writing direction. Shared by reference (std::shared_ptr) while a style is edited.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class FFSubtitleStyle {
public:
    QString uid;
    QString name;
    QString fontName;
    // The middle of the sizes offered, and the size a styled script is drawn as written at.
    static constexpr double kMiddleFontSize = 30;
    double fontSize = kMiddleFontSize;
    std::optional<QColor> fontColor; // absent: white
    std::optional<QColor> strokeColor; // absent: black
    float strokeWidth = 0; // percent of the font size; drawn as -strokeWidth (fill and outline)
    bool plate = false;
    QColor plateColor = QColor(0, 0, 0, 128);
    double cornerRadius = 0;
    QSizeF shadowOffset;
    double shadowRadius = 0;
    float shadowOpacity = 0;
    int alignmentMode = 1; // 0 left, 2 right, anything else centre
    int writingDirection = 0; // 0 automatic, 1 right to left, 2 left to right

    // Text height as a fraction of the picture height.
    double scaleFactor() const;

    QColor effectiveFontColor() const { return fontColor.value_or(QColor(Qt::white)); }
    QColor effectiveStrokeColor() const { return strokeColor.value_or(QColor(Qt::black)); }

    // Built-ins: each call returns a new, independent instance.
    static std::shared_ptr<FFSubtitleStyle> defaultSubtitleStyle();
    static std::shared_ptr<FFSubtitleStyle> classicSubtitleStyle();
    static std::shared_ptr<FFSubtitleStyle> outlinedSubtitleStyle();

    std::shared_ptr<FFSubtitleStyle> copy() const { return std::make_shared<FFSubtitleStyle>(*this); }

    // Keyed form holding every field; decode fails (null) on anything that is not a style.
    QVariantMap encode() const;
    static std::shared_ptr<FFSubtitleStyle> decode(const QVariantMap &archive);

    // Byte forms used by the settings `currentSubtitleStyle` and `subtitleStyles`.
    QByteArray encodeToData() const;
    static std::shared_ptr<FFSubtitleStyle> decodeFromData(const QByteArray &data);
    static QByteArray encodeListToData(const QList<std::shared_ptr<FFSubtitleStyle>> &styles);
    // nullopt when the data is not a list of styles.
    static std::optional<QList<std::shared_ptr<FFSubtitleStyle>>> decodeListFromData(const QByteArray &data);

    bool operator==(const FFSubtitleStyle &other) const;
};

using FFSubtitleStylePtr = std::shared_ptr<FFSubtitleStyle>;
// A style nobody changes any more (a track's): edits make a copy.
using FFSubtitleStyleConstPtr = std::shared_ptr<const FFSubtitleStyle>;

inline const QString kOutlinedSubtitleStyleUid = QStringLiteral("outlined_subtitle_style");
