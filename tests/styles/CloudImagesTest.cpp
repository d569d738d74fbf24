// The preview's sky: four different pictures, and the cross-fade forward over 10 s and back
// over the next 10.
#include "styles/CloudImages.h"

#include <gtest/gtest.h>

TEST(CloudImagesTest, FourDistinctOpaquePicturesMadeOnce)
{
    const QList<QImage> &images = CloudImages::images();
    ASSERT_EQ(images.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(images[i].size(), QSize(480, 240));
        EXPECT_FALSE(images[i].hasAlphaChannel());
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(images[i], images[j]);
    }
    EXPECT_EQ(&CloudImages::images(), &images);
    EXPECT_EQ(CloudImages::images().first().constBits(), images.first().constBits());
}

TEST(CloudImagesTest, CrossFadeRunsForwardThenBack)
{
    struct Case {
        double seconds;
        int from, to;
        double fraction;
    };
    const Case cases[] = {
        {0, 0, 1, 0},  {5, 1, 2, 0.5},  {10, 2, 3, 1},       {15, 1, 2, 0.5},
        {20, 0, 1, 0}, {25, 1, 2, 0.5}, {10.0 / 3, 1, 2, 0}, {50.0 / 3, 0, 1, 1},
    };
    for (const Case &c : cases) {
        const CloudImages::Blend blend = CloudImages::blendAt(c.seconds);
        // The picture shown is the same however the fraction is split at a boundary.
        const double shownFrom = blend.from + blend.fraction;
        EXPECT_NEAR(shownFrom, c.from + c.fraction, 1e-9) << c.seconds;
        EXPECT_EQ(blend.to, blend.from + 1) << c.seconds;
        EXPECT_GE(blend.fraction, 0) << c.seconds;
        EXPECT_LE(blend.fraction, 1) << c.seconds;
    }
}
