/*
 * Makes the about window's texts and random characters and computes its scroll positions; the
 * caller passes in the generator and the current position, so nothing here keeps state between
 * calls.
 */
#include "app/about.h"

#include "core/product.h"

#include <chrono>

namespace zifran {

std::string AboutText()
{
    const std::string version = ProductVersion;
    return std::string(ProductName) + " v" + version.substr(0, 3) + "  (" + version + ")\r\n";
}

std::string AboutCaption()
{
    return "Info - " + TitleText();
}

std::string RandomTextLine(std::mt19937& random, int count)
{
    std::uniform_int_distribution<int> code(0, 254);
    std::string line;
    // A negative count yields an empty line; cast unchecked to size_t it would ask for a huge
    // reservation and throw.
    line.reserve(static_cast<size_t>(count > 0 ? count : 0));
    while (static_cast<int>(line.size()) < count) {
        int c = code(random);
        // Drawing again keeps the other codes equally likely.
        while (c == 9 || c == 10 || c == 13)
            c = code(random);
        line += static_cast<char>(static_cast<unsigned char>(c));
    }
    return line;
}

std::mt19937 ClockSeededRandom()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seed{static_cast<unsigned>(ticks), static_cast<unsigned>(ticks >> 32)};
    return std::mt19937(seed);
}

int NextScrollTop(int top, int panelHeight, int frameHeight)
{
    return top > -panelHeight ? top - ScrollStepTwips : frameHeight;
}

} // namespace zifran
