/*
 * Maps point sizes to list indexes and back, dropping fractions first: 24.9 gives 1, and 30 takes
 * the default branch.
 */
#include "styles/SubtitleFontSizes.h"

int fontSizeToIndex(double size)
{
    switch (int(size)) {
    case 18: return 0;
    case 24: return 1;
    case 36: return 3;
    case 42: return 4;
    case 48: return 5;
    default: return 2;
    }
}

int indexToFontSize(int index) { return index >= 0 && index < kSubtitleFontSizeCount ? 18 + 6 * index : 30; }
