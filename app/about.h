#pragma once

#include <random>
#include <string>

namespace zifran {

// "Zifran v1.2  (1.21.00)" and a line break.
std::string AboutText();
// "Info - Zifran v1.2"
std::string AboutCaption();

// One line of the about window's background: `count` random character codes
// 0 to 254, never tab, line feed or carriage return.
std::string RandomTextLine(std::mt19937& random, int count);
// A generator seeded from the clock, so each opening differs.
std::mt19937 ClockSeededRandom();

// The scrolling panel's next top edge (twips, relative to its frame): 15 up
// while any of it is still visible or below, else back under the frame.
int NextScrollTop(int top, int panelHeight, int frameHeight);
inline constexpr int ScrollStepTwips = 15;

} // namespace zifran
