// The colour picker's two-step pick and the codes it inserts.

#include "dialogs/colour_pick.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

TEST(ColourPick, CodesOfTheTwoSteps)
{
    struct Case {
        const char* name;
        std::vector<int> taps;
        std::optional<QString> onSecondTap; ///< what the last tap returns
        std::optional<QString> onFinish;    ///< what OK or Cancel inserts after the taps
    };
    // The literals are split after \x03 because a hex escape takes in all the hex digits that
    // follow: written together, \x034 would be one character instead of the code and the digit 4.
    const Case cases[] = {
        {"red then black",
         {4, 1},
         QStringLiteral("\x03"
                        "4,1"),
         std::nullopt},
        {"white then OK",
         {0},
         std::nullopt,
         QStringLiteral("\x03"
                        "0")},
        {"red then OK",
         {4},
         std::nullopt,
         QStringLiteral("\x03"
                        "4")},
        {"nothing picked", {}, std::nullopt, std::nullopt},
        {"the same swatch twice",
         {12, 12},
         QStringLiteral("\x03"
                        "12,12"),
         std::nullopt},
        {"two digits",
         {15, 10},
         QStringLiteral("\x03"
                        "15,10"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColourPick pick;
        std::optional<QString> last;
        for (const int n : c.taps) {
            last = pick.tap(n);
        }
        EXPECT_EQ(last, c.onSecondTap);
        // A second tap has already returned the whole code, so finish() is asked just in the rows
        // where the pick is still incomplete: after one tap it gives the foreground alone, after
        // none it gives nothing.
        if (!c.onSecondTap) {
            EXPECT_EQ(pick.finish(), c.onFinish);
        }
    }
}

TEST(ColourPick, PaletteIsTheIrcColoursWithItsOwnOrange)
{
    EXPECT_EQ(SwatchColours[0], 0xFFFFFFu);
    EXPECT_EQ(SwatchColours[2], 0xFF0000u); // blue, red in the low byte
    EXPECT_EQ(SwatchColours[4], 0x0000FFu); // red
    EXPECT_EQ(SwatchColours[7], 0x50A5FFu); // 255, 165, 80
    EXPECT_EQ(SwatchColours[15], 0xC0C0C0u);
    ColourPick pick;
    // A valid first tap returns nullopt as well, so the return value does not show that 16 and -1
    // were refused. The check that the foreground is still being picked does.
    EXPECT_EQ(pick.tap(16), std::nullopt);
    EXPECT_EQ(pick.tap(-1), std::nullopt);
    EXPECT_TRUE(pick.pickingForeground());
}

} // namespace
} // namespace tavlo
