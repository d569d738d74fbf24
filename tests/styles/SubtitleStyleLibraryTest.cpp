// The style library in the settings: first launch, the launch upgrade, damaged data, the
// announcement of a new current style, and the six sizes.
#include "styles/SubtitleStyleLibrary.h"
#include "app/Defaults.h"
#include "app/ValueTransformers.h"
#include "settings/Settings.h"
#include "styles/SubtitleFontSizes.h"

#include <gtest/gtest.h>

namespace {

// Built on the default style with uid and name overwritten; without a name the uid serves as both.
FFSubtitleStylePtr named(const QString &uid, const QString &name = QString())
{
    auto style = FFSubtitleStyle::defaultSubtitleStyle();
    style->uid = uid;
    style->name = name.isEmpty() ? uid : name;
    return style;
}

QStringList uids(const QList<FFSubtitleStylePtr> &styles)
{
    QStringList out;
    for (const auto &s : styles)
        out << s->uid;
    return out;
}

class StyleLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the stored values removed, reads fall back to the registered defaults, the state of
        // a first launch. The library object is shared, so this also keeps one test's styles out
        // of the next.
        Settings &settings = Settings::instance();
        settings.clearRegisteredDefaults();
        registerDefaults(settings);
        settings.remove(SettingsKeys::subtitleStyles);
        settings.remove(SettingsKeys::currentSubtitleStyle);
    }
    SubtitleStyleLibrary &library = SubtitleStyleLibrary::shared();
};

TEST_F(StyleLibraryTest, FirstLaunchListsTheThreeBuiltInsWithTheDefaultCurrent)
{
    const QList<FFSubtitleStylePtr> builtIns = SubtitleStyleLibrary::builtInStyles();
    EXPECT_EQ(uids(library.styles()), uids(builtIns));
    EXPECT_EQ(uids(library.styles()).at(2), kOutlinedSubtitleStyleUid);
    ASSERT_TRUE(library.currentStyle());
    EXPECT_EQ(library.currentStyle()->uid, builtIns.first()->uid);
    EXPECT_FALSE(library.upgradeLibrary()); // the registered library has the outlined style
    // Reading the styles and an upgrade with nothing to do must not write: the list still comes
    // from the registered defaults.
    EXPECT_FALSE(Settings::instance().hasStoredValue(SettingsKeys::subtitleStyles));
}

// The outlined style goes in at index 2, or at the end of a shorter list: X, Y, Z becomes X, Y,
// outlined, Z. A library that already has it, even in first place, keeps its order, and the return
// value tells whether anything changed.
TEST_F(StyleLibraryTest, LaunchUpgradeInsertsTheOutlinedStyleThirdOnlyWhenMissing)
{
    const QString d = FFSubtitleStyle::defaultSubtitleStyle()->uid;
    const QString c = FFSubtitleStyle::classicSubtitleStyle()->uid;
    const QString o = kOutlinedSubtitleStyleUid;
    struct Case {
        QStringList stored;
        QStringList expected;
        bool changes;
    };
    const Case cases[] = {
        {{d, c, "X", "Y"}, {d, c, o, "X", "Y"}, true},
        {{"X", "Y", "Z"}, {"X", "Y", o, "Z"}, true},
        {{"X"}, {"X", o}, true}, // shorter than two: at the end
        {{}, {o}, true},
        {{"X", "Y", "Z", o}, {"X", "Y", "Z", o}, false},
        {{o, d}, {o, d}, false},
    };
    // Inside the loop c is the case and hides the classic style's uid of the same name.
    for (const Case &c : cases) {
        QList<FFSubtitleStylePtr> stored;
        for (const QString &uid : c.stored)
            stored << (uid == o ? FFSubtitleStyle::outlinedSubtitleStyle() : named(uid));
        library.setStyles(stored);
        EXPECT_EQ(library.upgradeLibrary(), c.changes) << c.stored.join(',').toStdString();
        EXPECT_EQ(uids(*library.decodedStyles()), c.expected) << c.stored.join(',').toStdString();
    }
}

TEST_F(StyleLibraryTest, DamagedLibraryResetsToTheBuiltInsWithTheDefaultCurrent)
{
    // The second value is readable data of the wrong shape: one encoded style where a list
    // belongs.
    for (const QByteArray &damaged : {QByteArray("not a library"), named("lonely")->encodeToData()}) {
        Settings::instance().setValue(SettingsKeys::subtitleStyles, damaged);
        // This current style is readable, yet it isn't kept: the reset brings back the default one
        // as well.
        Settings::instance().setValue(SettingsKeys::currentSubtitleStyle, named("mine")->encodeToData());
        EXPECT_FALSE(library.decodedStyles());
        EXPECT_EQ(uids(library.styles()), uids(SubtitleStyleLibrary::builtInStyles()));
        EXPECT_EQ(library.currentStyle()->uid, FFSubtitleStyle::defaultSubtitleStyle()->uid);

        // Damaged again so that the upgrade meets the bad bytes itself, whatever the reads above
        // left stored. A repair counts as a change, hence true.
        Settings::instance().setValue(SettingsKeys::subtitleStyles, damaged);
        EXPECT_TRUE(library.upgradeLibrary());
        EXPECT_EQ(uids(*library.decodedStyles()), uids(SubtitleStyleLibrary::builtInStyles()));
    }
}

TEST_F(StyleLibraryTest, StoredSizesOutOfReasonAreReadWithinIt)
{
    // A size of thousands of points takes the preview and playback minutes to lay out and
    // draw; one of zero or less has no height to scale by.
    const struct {
        // Kept as text because it is spliced unquoted into the JSON, where null is allowed as well
        // as numbers. Zero, negative and null sizes read as 30, while 1e4 is cut to 200.
        const char *stored;
        double read;
    } cases[] = {{"36", 36}, {"0", 30}, {"-12", 30}, {"null", 30}, {"1e4", 200}, {"1e308", 200}, {"200", 200}};
    for (const auto &c : cases) {
        const QByteArray style = QByteArray(R"({"$class":"FFSubtitleStyle","uid":"u","fontSize":)") + c.stored + "}";
        Settings::instance().setValue(SettingsKeys::subtitleStyles, "[" + style + "]");
        // The same object is stored bare here and inside a list above, so both ways of reading
        // have to apply the limits.
        Settings::instance().setValue(SettingsKeys::currentSubtitleStyle, style);
        ASSERT_TRUE(library.decodedStyles()) << c.stored;
        EXPECT_EQ(library.decodedStyles()->first()->fontSize, c.read) << c.stored;
        EXPECT_EQ(library.currentStyle()->fontSize, c.read) << c.stored;
    }
}

TEST_F(StyleLibraryTest, StoringTheCurrentStyleAnnouncesItWithThePreviousOne)
{
    library.setStyles({named("a"), named("b", "Same"), named("c", "Same")});
    // Done before connecting, so that it isn't counted and a is known to be the previous style.
    library.setCurrentStyle(named("a"));
    FFSubtitleStylePtr previous, current;
    int announcements = 0;
    auto connection = QObject::connect(&library, &SubtitleStyleLibrary::currentSubtitleStyleChanged,
                                       [&](const FFSubtitleStylePtr &p, const FFSubtitleStylePtr &c) {
                                           previous = p;
                                           current = c;
                                           ++announcements;
                                       });
    library.setCurrentStyle(named("b"));
    // The lambda holds references to locals and the shared library outlives this test, so the
    // connection must go before they do.
    QObject::disconnect(connection);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(previous->uid, "a");
    EXPECT_EQ(current->uid, "b");
    EXPECT_EQ(library.currentStyle()->uid, "b");

    // Same names, different uids: only the one asked for goes.
    library.removeStyle("c");
    EXPECT_EQ(uids(*library.decodedStyles()), QStringList({"a", "b"}));
    library.removeStyle("nobody");
    EXPECT_EQ(uids(*library.decodedStyles()), QStringList({"a", "b"}));
}

TEST(SubtitleFontSizesTest, SizesAndIndexesBothWays)
{
    const FontSizeToIndexTransformer transformer;
    // The index counts six-point steps above 18: 48 gives 5, while 31 and 48.9 drop to the step
    // below. The sizes far outside give 2, the index of 30.
    const std::pair<double, int> forward[]
        = {{18, 0}, {24, 1}, {30, 2}, {31, 2}, {36, 3}, {42, 4}, {48, 5}, {48.9, 5}, {0, 2}, {-18, 2}, {100, 2}};
    for (const auto &[size, index] : forward) {
        EXPECT_EQ(fontSizeToIndex(size), index) << size;
        EXPECT_EQ(transformer.transformedValue(size), QVariant(index)) << size;
    }
    // Indexes outside 0 to 5 give 30. The way back doesn't restore in-between sizes: 31 becomes 2
    // and then 30.
    const std::pair<int, int> reverse[] = {{0, 18}, {1, 24}, {2, 30}, {3, 36}, {4, 42}, {5, 48}, {6, 30}, {-1, 30}};
    for (const auto &[index, size] : reverse) {
        EXPECT_EQ(indexToFontSize(index), size) << index;
        EXPECT_EQ(transformer.reverseTransformedValue(index), QVariant(size)) << index;
    }
}

} // namespace
