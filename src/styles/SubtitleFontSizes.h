#pragma once
// The six subtitle sizes offered by documents and the style editor, by index: 18, 24, 30, 36,
// 42 and 48 points.
inline constexpr int kSubtitleFontSizeCount = 6;

// A size taken as a whole number: 18 -> 0, 24 -> 1, 36 -> 3, 42 -> 4, 48 -> 5, any other -> 2.
int fontSizeToIndex(double size);
// Index 0...5 -> 18 + 6 x index; any other index -> 30.
int indexToFontSize(int index);
