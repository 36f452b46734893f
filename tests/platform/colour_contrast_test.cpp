#include "platform/colour_contrast.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

constexpr Colour Black = rgb(0, 0, 0);
constexpr Colour White = rgb(255, 255, 255);
constexpr Colour DarkBase = rgb(30, 30, 30);

TEST(ColourContrast, RatiosOfKnownPairs)
{
    struct Case {
        Colour a, b;
        double ratio;
    };
    // Figures as the guidelines' own calculators give them.
    constexpr Case cases[] = {
        {Black, White, 21.0},
        {White, Black, 21.0},
        {White, White, 1.0},
        {rgb(255, 0, 0), White, 4.0},
        {rgb(0, 0, 255), White, 8.59},
        {rgb(128, 128, 128), White, 3.95},
        {rgb(255, 255, 0), White, 1.07},
        {rgb(0, 0, 128), Black, 1.32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " on " << c.b);
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01);
    }
}

TEST(ColourContrast, LightAndDarkBackgrounds)
{
    EXPECT_TRUE(isLightColour(White));
    EXPECT_TRUE(isLightColour(rgb(228, 235, 235)));
    EXPECT_TRUE(isLightColour(rgb(255, 255, 0)));
    EXPECT_FALSE(isLightColour(Black));
    EXPECT_FALSE(isLightColour(DarkBase));
    EXPECT_FALSE(isLightColour(rgb(0, 0, 128)));
}

TEST(ColourContrast, DarkGroundsAskForMoreContrast)
{
    EXPECT_EQ(minimumContrastOn(White), MinimumTextContrast);
    EXPECT_EQ(minimumContrastOn(rgb(240, 240, 235)), MinimumTextContrast);
    EXPECT_EQ(minimumContrastOn(DarkBase), MinimumTextContrastOnDark);
    EXPECT_EQ(minimumContrastOn(Black), MinimumTextContrastOnDark);
    EXPECT_GT(MinimumTextContrastOnDark, MinimumTextContrast);
    // An explicit floor is kept as given.
    EXPECT_EQ(readableOn(rgb(0, 128, 0), DarkBase, 3.0), rgb(0, 128, 0));
}

TEST(ColourContrast, MixEnds)
{
    EXPECT_EQ(mixColours(rgb(10, 20, 30), White, 0), rgb(10, 20, 30));
    EXPECT_EQ(mixColours(rgb(10, 20, 30), White, 16), White);
    EXPECT_EQ(mixColours(Black, White, 8), rgb(128, 128, 128));
}

TEST(ColourContrast, ReadableColoursAreKeptAndOthersLiftedByTheLeastStep)
{
    struct Case {
        Colour text, background;
        bool kept;
    };
    constexpr Case cases[] = {
        {Black, White, true},
        {rgb(255, 0, 0), White, true},      // red on white: 4.0
        {rgb(0, 0, 128), White, true},      // navy on white
        {rgb(255, 255, 0), White, false},   // yellow on white: 1.07
        {rgb(192, 192, 192), White, false}, // silver on white
        {rgb(0, 0, 128), DarkBase, false},  // navy on dark
        {Black, DarkBase, false},
        {rgb(0, 0, 255), Black, false},     // blue on black: 2.44
        {rgb(255, 255, 0), DarkBase, true}, // yellow on dark
        {White, DarkBase, true},
        {rgb(128, 128, 128), rgb(128, 128, 128), false}, // the same grey
        // Dark grounds ask for 4.5: green 3.24 and red 4.16 on dark are lifted, while on
        // white green 5.14 and red 4.0 (over 3) stay.
        {rgb(0, 128, 0), DarkBase, false},
        {rgb(255, 0, 0), DarkBase, false},
        {rgb(0, 128, 0), White, true},
        {rgb(0, 147, 0), DarkBase, false}, // IRC green: 4.10
        {rgb(0, 252, 0), DarkBase, true},  // IRC light green
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.text << " on " << c.background);
        const Colour out = readableOn(c.text, c.background);
        const double floor = minimumContrastOn(c.background);
        EXPECT_GE(contrastRatio(out, c.background), floor);
        if (c.kept) {
            EXPECT_EQ(out, c.text);
            continue;
        }
        EXPECT_NE(out, c.text);
        // Toward black on a light background, toward white on a dark one; the step before
        // it was not yet readable.
        const Colour target = isLightColour(c.background) ? Black : White;
        int step = 1;
        while (step <= 16 && mixColours(c.text, target, step) != out) {
            ++step;
        }
        ASSERT_LE(step, 16) << "not a mix of the text colour toward " << target;
        EXPECT_LT(contrastRatio(mixColours(c.text, target, step - 1), c.background), floor);
    }
}

} // namespace
} // namespace tavlo
