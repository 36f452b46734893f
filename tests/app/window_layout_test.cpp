// The main window's layout arithmetic.

#include "app/window_layout.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

struct LayoutCase {
    const char* name;
    LayoutInput input;
    WindowLayout expected;
};

TEST(WindowLayout, Cases)
{
    // 480 x 800 client, a 30 px bar and input box, a 20 px strip.
    const LayoutCase cases[] = {
        {"no users list",
         {QSize(480, 800), 30, 30, 20, QRect(), false},
         {30, QRect(0, 0, 480, 21), QRect(0, 21, 480, 719), QRect(), QRect(0, 741, 480, 30),
          QRect(0, 770, 480, 30)}},
        {"users list on the right 30 %",
         {QSize(480, 800), 30, 30, 20, QRect(), true},
         {30, QRect(0, 0, 480, 21), QRect(0, 21, 336, 719), QRect(336, 21, 144, 721),
          QRect(0, 741, 480, 30), QRect(0, 770, 480, 30)}},
        {"users list width truncated",
         {QSize(333, 600), 30, 30, 20, QRect(), true},
         {30, QRect(0, 0, 333, 21), QRect(0, 21, 234, 519), QRect(234, 21, 99, 521),
          QRect(0, 541, 333, 30), QRect(0, 570, 333, 30)}},
        {"keyboard covering the lower part",
         {QSize(480, 800), 30, 30, 20, QRect(0, 500, 480, 300), false},
         {30, QRect(0, 0, 480, 21), QRect(0, 21, 480, 449), QRect(), QRect(0, 471, 480, 30),
          QRect(0, 770, 480, 30)}},
        {"keyboard outside the window changes nothing",
         {QSize(480, 800), 30, 30, 20, QRect(0, 900, 480, 300), false},
         {30, QRect(0, 0, 480, 21), QRect(0, 21, 480, 719), QRect(), QRect(0, 741, 480, 30),
          QRect(0, 770, 480, 30)}},
        {"a bar of height 0 counts as 24",
         {QSize(480, 800), 0, 24, 20, QRect(), false},
         {24, QRect(0, 0, 480, 21), QRect(0, 21, 480, 731), QRect(), QRect(0, 753, 480, 24),
          QRect(0, 776, 480, 24)}},
        {"window too small for a view",
         {QSize(200, 40), 30, 30, 20, QRect(), false},
         {30, QRect(0, 0, 200, 21), QRect(0, 21, 200, 0), QRect(), QRect(0, -19, 200, 30),
          QRect(0, 10, 200, 30)}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowLayout got = layoutWindow(c.input);
        EXPECT_EQ(got.menuBarHeight, c.expected.menuBarHeight);
        EXPECT_EQ(got.strip, c.expected.strip);
        EXPECT_EQ(got.view, c.expected.view);
        EXPECT_EQ(got.usersList, c.expected.usersList);
        EXPECT_EQ(got.input, c.expected.input);
        EXPECT_EQ(got.bar, c.expected.bar);
    }
}

TEST(WindowLayout, KeyboardKeepsTheInputBoxVisible)
{
    for (int top = 100; top <= 800; top += 50) {
        SCOPED_TRACE(top);
        const WindowLayout got =
            layoutWindow({QSize(480, 800), 30, 30, 20, QRect(0, top, 480, 800 - top), false});
        EXPECT_LE(got.input.bottom(), top) << "input hidden under the keyboard";
        EXPECT_LE(got.view.bottom(), got.input.top());
    }
}

} // namespace
} // namespace tavlo
