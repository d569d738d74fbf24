/*
 * Checks the contracts of the subtitle cue and the subtitle style: what construction refuses or
 * trims, and what survives an encode and decode. The cue tests go through initWithLine and then
 * through encode and decode. The style tests take built-in styles, change one and compare it after
 * the trip through bytes, alone and inside a list. Decoders report bad input by a null pointer or
 * an empty optional, so a result is tested before it is dereferenced.
 */
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/FFSubtitleStyle.h"

#include <gtest/gtest.h>

TEST(FFSubtitleItem, ConstructorRefusesEmptyTextAndTrimsOneLineFeed)
{
    EXPECT_EQ(FFSubtitleItem::initWithLine(QString(), 1, 2), nullptr);
    EXPECT_EQ(FFSubtitleItem::initWithLine(QStringLiteral(""), 1, 2), nullptr);

    // Only the last line feed goes: "Hello\n\n" keeps one, and inner line feeds and spaces stay.
    // The lone "\n" still yields an item with an empty line, so the refusal of empty text looks at
    // the input before trimming.
    struct Row {
        QString in, out;
    } rows[] = {
        {QStringLiteral("Hello"), QStringLiteral("Hello")},       {QStringLiteral("Hello\n"), QStringLiteral("Hello")},
        {QStringLiteral("Hello\n\n"), QStringLiteral("Hello\n")}, {QStringLiteral("\n"), QStringLiteral("")},
        {QStringLiteral(" a\nb "), QStringLiteral(" a\nb ")},
    };
    for (const Row &r : rows) {
        auto item = FFSubtitleItem::initWithLine(r.in, 2, 1); // end before start is kept as given
        ASSERT_NE(item, nullptr) << r.in.toStdString();
        EXPECT_EQ(item->line, r.out);
        EXPECT_EQ(item->begin_time, 2);
        EXPECT_EQ(item->end_time, 1);
    }
}

TEST(FFSubtitleItem, ArchiveKeepsSinglePrecisionTimesAndPlacement)
{
    auto item = FFSubtitleItem::initWithLine(QStringLiteral("Line one\nLine two"), 60.1, 3600.0001);
    item->alignmentMode = QStringLiteral("center");
    item->verticalTextPosition = 0.9f;
    item->size = 0.8;
    auto back = FFSubtitleItem::decode(item->encode());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->line, item->line);
    // The nearest float to 60.1, widened back to double. Widening is exact, so plain equality
    // works here, while comparing with 60.1 would fail.
    EXPECT_EQ(back->begin_time, 60.099998474121094);
    EXPECT_EQ(back->end_time, double(float(3600.0001)));
    EXPECT_EQ(back->alignmentMode, QStringLiteral("center"));
    EXPECT_EQ(back->verticalTextPosition, 0.9f);
    EXPECT_FALSE(back->horizontalTextPosition.has_value());
    // Unlike the times, size keeps full double precision.
    EXPECT_EQ(back->size, 0.8);
    EXPECT_EQ(FFSubtitleItem::decode(QVariantMap{}), nullptr);
}

TEST(FFSubtitleStyle, BuiltInsAreFreshWithDistinctUids)
{
    auto a = FFSubtitleStyle::defaultSubtitleStyle();
    auto b = FFSubtitleStyle::classicSubtitleStyle();
    auto c = FFSubtitleStyle::outlinedSubtitleStyle();
    EXPECT_NE(a->uid, b->uid);
    EXPECT_NE(b->uid, c->uid);
    EXPECT_NE(a->uid, c->uid);
    EXPECT_EQ(c->uid, QStringLiteral("outlined_subtitle_style"));
    auto a2 = FFSubtitleStyle::defaultSubtitleStyle();
    // Changing one returned style must not show in another from the same factory.
    a2->fontSize = 99;
    EXPECT_NE(a->fontSize, 99);
}

TEST(FFSubtitleStyle, EncodingReadsBackEqual)
{
    auto s = FFSubtitleStyle::classicSubtitleStyle();
    s->name = QStringLiteral("Mine \"quoted\" é");
    s->fontColor = QColor(12, 34, 56, 78);
    s->strokeColor.reset();
    s->strokeWidth = -3.5f;
    s->shadowOffset = QSizeF(1.5, -2.25);
    s->shadowRadius = 4;
    s->shadowOpacity = 0.3f;
    s->alignmentMode = 2;
    s->writingDirection = 1;
    auto back = FFSubtitleStyle::decodeFromData(s->encodeToData());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(*back == *s);
    EXPECT_FALSE(back->strokeColor.has_value());
    EXPECT_EQ(back->fontColor, QColor(12, 34, 56, 78));

    auto list = FFSubtitleStyle::decodeListFromData(FFSubtitleStyle::encodeListToData(
        {FFSubtitleStyle::defaultSubtitleStyle(), s, FFSubtitleStyle::outlinedSubtitleStyle()}));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 3);
    EXPECT_TRUE(*list->at(1) == *s);

    EXPECT_EQ(FFSubtitleStyle::decodeFromData("not a style"), nullptr);
    // One encoded style is not accepted as a list, and in the next check an entry holding nothing
    // but a uid makes the whole list fail.
    EXPECT_FALSE(FFSubtitleStyle::decodeListFromData(s->encodeToData()).has_value());
    EXPECT_FALSE(FFSubtitleStyle::decodeListFromData("[{\"uid\":\"x\"}]").has_value());
}
