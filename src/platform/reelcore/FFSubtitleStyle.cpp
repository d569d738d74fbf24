/*
 * Supplies the built-in subtitle styles and converts styles to and from a keyed map and JSON. The
 * byte forms are thin wrappers: they turn the map of encode into JSON and hand parsed JSON back to
 * decode. Equality compares two encoded maps as well. A new field therefore has to be added to
 * both encode and decode, or it is lost when stored and ignored by comparison.
 */
#include "platform/reelcore/FFSubtitleStyle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {
// Written by encode and demanded by decode, so changing this text makes styles already stored
// unreadable.
const QString kType = QStringLiteral("FFSubtitleStyle");
// Applied in decode only; a style built in memory can be larger.
constexpr double kMaximumFontSize = 200;

// Components are fractions from 0 to 1 in the order red, green, blue, alpha, which
// colorFromVariant relies on.
QVariant colorToVariant(const QColor &c) { return QVariantList{c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

// A missing key yields an empty list and so no colour, which lets callers tell "not set" from a
// real colour.
std::optional<QColor> colorFromVariant(const QVariant &v)
{
    const QVariantList l = v.toList();
    if (l.size() != 4)
        return std::nullopt;
    QColor c;
    c.setRgbF(l[0].toFloat(), l[1].toFloat(), l[2].toFloat(), l[3].toFloat());
    return c;
}
} // namespace

// The fraction grows linearly: size 60 gives 0.1, and the largest decoded size, 200, gives a third
// of the picture height.
double FFSubtitleStyle::scaleFactor() const
{
    // A 30 pt style fills 5 % of the picture height.
    return fontSize / 600.0;
}

// Fields not set here keep the class defaults: no plate, centred, automatic direction.
std::shared_ptr<FFSubtitleStyle> FFSubtitleStyle::defaultSubtitleStyle()
{
    auto s = std::make_shared<FFSubtitleStyle>();
    s->uid = QStringLiteral("default_subtitle_style");
    s->name = QStringLiteral("Default");
    s->fontName = QStringLiteral("DejaVu Sans");
    s->fontSize = 30;
    s->fontColor = QColor(Qt::white);
    s->strokeColor = QColor(Qt::black);
    s->strokeWidth = 3;
    s->shadowOffset = QSizeF(0, -2);
    s->shadowRadius = 3;
    s->shadowOpacity = 0.8f;
    return s;
}

std::shared_ptr<FFSubtitleStyle> FFSubtitleStyle::classicSubtitleStyle()
{
    auto s = std::make_shared<FFSubtitleStyle>();
    s->uid = QStringLiteral("classic_subtitle_style");
    s->name = QStringLiteral("Classic");
    s->fontName = QStringLiteral("DejaVu Serif");
    s->fontSize = 30;
    s->fontColor = QColor(255, 255, 0);
    s->strokeColor = QColor(Qt::black);
    s->strokeWidth = 2;
    s->plate = true;
    // Alpha 140 of 255 leaves the picture visible through the plate at roughly 45 %.
    s->plateColor = QColor(0, 0, 0, 140);
    s->cornerRadius = 6;
    return s;
}

std::shared_ptr<FFSubtitleStyle> FFSubtitleStyle::outlinedSubtitleStyle()
{
    auto s = std::make_shared<FFSubtitleStyle>();
    // The uid comes from the shared constant, so other code can recognise this style without
    // repeating the text.
    s->uid = kOutlinedSubtitleStyleUid;
    s->name = QStringLiteral("Outlined");
    s->fontName = QStringLiteral("DejaVu Sans");
    s->fontSize = 30;
    s->fontColor = QColor(Qt::white);
    s->strokeColor = QColor(Qt::black);
    // A percentage of the font size: 6 % of 30 is an outline of 1.8.
    s->strokeWidth = 6;
    return s;
}

QVariantMap FFSubtitleStyle::encode() const
{
    QVariantMap m;
    m.insert(QStringLiteral("$class"), kType);
    m.insert(QStringLiteral("uid"), uid);
    m.insert(QStringLiteral("name"), name);
    m.insert(QStringLiteral("fontName"), fontName);
    m.insert(QStringLiteral("fontSize"), fontSize);
    // An unset colour is left out instead of being written as its default, so it is still unset
    // after decoding.
    if (fontColor)
        m.insert(QStringLiteral("fontColor"), colorToVariant(*fontColor));
    if (strokeColor)
        m.insert(QStringLiteral("strokeColor"), colorToVariant(*strokeColor));
    m.insert(QStringLiteral("strokeWidth"), static_cast<double>(strokeWidth));
    m.insert(QStringLiteral("plate"), plate);
    m.insert(QStringLiteral("plateColor"), colorToVariant(plateColor));
    m.insert(QStringLiteral("cornerRadius"), cornerRadius);
    m.insert(QStringLiteral("shadowOffset"), QVariantList{shadowOffset.width(), shadowOffset.height()});
    m.insert(QStringLiteral("shadowRadius"), shadowRadius);
    m.insert(QStringLiteral("shadowOpacity"), static_cast<double>(shadowOpacity));
    m.insert(QStringLiteral("alignmentMode"), alignmentMode);
    m.insert(QStringLiteral("writingDirection"), writingDirection);
    return m;
}

std::shared_ptr<FFSubtitleStyle> FFSubtitleStyle::decode(const QVariantMap &m)
{
    // The marker is the one required key; other missing or unusable values fall back to defaults
    // or zero.
    if (m.value(QStringLiteral("$class")).toString() != kType)
        return nullptr;
    auto s = std::make_shared<FFSubtitleStyle>();
    s->uid = m.value(QStringLiteral("uid")).toString();
    s->name = m.value(QStringLiteral("name")).toString();
    s->fontName = m.value(QStringLiteral("fontName")).toString();
    // A stored size is only trusted within reason: thousands of points take minutes to lay
    // out and draw, and zero or less has no height to scale by.
    const double fontSize = m.value(QStringLiteral("fontSize"), 30).toDouble();
    // A stored 5000 becomes 200, while 0, -4 or NaN becomes 30.
    s->fontSize = std::isfinite(fontSize) && fontSize > 0 ? std::min(fontSize, kMaximumFontSize) : 30;
    s->fontColor = colorFromVariant(m.value(QStringLiteral("fontColor")));
    s->strokeColor = colorFromVariant(m.value(QStringLiteral("strokeColor")));
    s->strokeWidth = m.value(QStringLiteral("strokeWidth")).toFloat();
    s->plate = m.value(QStringLiteral("plate")).toBool();
    // The plate colour is not optional, so a bad value gets the same translucent black a new style
    // starts with.
    s->plateColor = colorFromVariant(m.value(QStringLiteral("plateColor"))).value_or(QColor(0, 0, 0, 128));
    s->cornerRadius = m.value(QStringLiteral("cornerRadius")).toDouble();
    const QVariantList off = m.value(QStringLiteral("shadowOffset")).toList();
    // A list of any other length leaves the offset as a new style has it.
    if (off.size() == 2)
        s->shadowOffset = QSizeF(off[0].toDouble(), off[1].toDouble());
    s->shadowRadius = m.value(QStringLiteral("shadowRadius")).toDouble();
    s->shadowOpacity = m.value(QStringLiteral("shadowOpacity")).toFloat();
    // The default is spelled out because a missing key would otherwise read as 0, which means
    // left.
    s->alignmentMode = m.value(QStringLiteral("alignmentMode"), 1).toInt();
    s->writingDirection = m.value(QStringLiteral("writingDirection")).toInt();
    return s;
}

QByteArray FFSubtitleStyle::encodeToData() const
{
    return QJsonDocument(QJsonObject::fromVariantMap(encode())).toJson(QJsonDocument::Compact);
}

std::shared_ptr<FFSubtitleStyle> FFSubtitleStyle::decodeFromData(const QByteArray &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    // Bytes that fail to parse give a null document, which is not an object either, so both cases
    // end here.
    if (!doc.isObject())
        return nullptr;
    return decode(doc.object().toVariantMap());
}

QByteArray FFSubtitleStyle::encodeListToData(const QList<std::shared_ptr<FFSubtitleStyle>> &styles)
{
    QJsonArray a;
    // Null entries are skipped, so the stored list can be shorter than the one passed in.
    for (const auto &s : styles)
        if (s)
            a.append(QJsonObject::fromVariantMap(s->encode()));
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

std::optional<QList<std::shared_ptr<FFSubtitleStyle>>> FFSubtitleStyle::decodeListFromData(const QByteArray &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isArray())
        return std::nullopt;
    QList<std::shared_ptr<FFSubtitleStyle>> out;
    for (const QJsonValue &v : doc.array()) {
        // One bad entry rejects the whole list, so a caller never gets part of it. An empty array
        // is valid and gives an empty list, not nullopt.
        auto s = v.isObject() ? decode(v.toObject().toVariantMap()) : nullptr;
        if (!s)
            return std::nullopt;
        out.append(s);
    }
    return out;
}

// uid and name take part too, so two styles that look the same but are named differently are
// unequal.
bool FFSubtitleStyle::operator==(const FFSubtitleStyle &o) const { return encode() == o.encode(); }
