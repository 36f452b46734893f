// The main window's layout arithmetic.

#include "app/window_layout.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// Checks the window's layout arithmetic as plain numbers, without creating a window. Tables of
// inputs go through layoutWindow and the resulting rectangles are compared, first for the
// one-column layout and then for the desktop one with its splitter and topic. Two further tables
// cover the width that selects the desktop layout and the width of the users list, and a sweep
// moves the keyboard up the window.
struct LayoutCase {
    const char* name;
    LayoutInput input;
    WindowLayout expected;
};

// Positions are worked out from the bottom. In the first case the bar starts at 800 - 30 = 770 and
// the input box at 770 - 30 + 1 = 741, overlapping the bar by one row. The strip is one pixel
// taller than its input, 21, which leaves the view 741 - 21 - 1 = 719. With a keyboard at 500 the
// input box starts at 500 - 30 + 1 = 471, while the bar stays at 770.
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
    // A view height that would be negative becomes 0: in a window 40 tall the input box starts at
    // -19, and -19 - 21 - 1 = -41 is cut to nothing.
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

// One desktop-table row; it holds just the rectangles that the column split and the topic affect.
struct DesktopCase {
    const char* name;
    LayoutInput input;
    QRect view;
    QRect usersList;
    QRect splitter;
    QRect topic;
};

TEST(WindowLayout, DesktopCases)
{
    // 1280 x 800 client, a 30 px bar and input box, a 24 px strip: the chat area is 715 tall.
    const QSize desk(1280, 800);
    // The last two inputs are the list's width and the topic's height. A list of 150 starts at
    // 1280 - 150 = 1130, the 5 px handle at 1125, and the chat gets the 1125 to its left. A list
    // asking for 900 of 700 is cut to 695, so the handle still fits. The topic takes its height
    // from the chat alone: 715 - 20 = 695.
    const DesktopCase cases[] = {
        {"users list right of a handle, topic over the chat",
         {desk, 30, 30, 24, QRect(), true, true, 150, 20},
         QRect(0, 45, 1125, 695),
         QRect(1130, 25, 150, 715),
         QRect(1125, 25, 5, 715),
         QRect(0, 25, 1125, 20)},
        {"no topic: the chat starts under the strip",
         {desk, 30, 30, 24, QRect(), true, true, 150, 0},
         QRect(0, 25, 1125, 715),
         QRect(1130, 25, 150, 715),
         QRect(1125, 25, 5, 715),
         QRect()},
        {"list hidden (System or a query): the chat takes the width",
         {desk, 30, 30, 24, QRect(), false, true, 150, 20},
         QRect(0, 45, 1280, 695),
         QRect(),
         QRect(),
         QRect(0, 25, 1280, 20)},
        {"a list wider than the window leaves the chat nothing",
         {QSize(700, 800), 30, 30, 24, QRect(), true, true, 900, 0},
         QRect(0, 25, 0, 715),
         QRect(5, 25, 695, 715),
         QRect(0, 25, 5, 715),
         QRect()},
        {"a topic taller than the chat area takes all of it",
         {QSize(700, 100), 30, 30, 20, QRect(), false, true, 0, 40},
         QRect(0, 40, 700, 0),
         QRect(),
         QRect(),
         QRect(0, 21, 700, 19)},
        {"keyboard up: the chat column ends above it",
         {desk, 30, 30, 24, QRect(0, 500, 1280, 300), true, true, 150, 20},
         QRect(0, 45, 1125, 425),
         QRect(1130, 25, 150, 445),
         QRect(1125, 25, 5, 445),
         QRect(0, 25, 1125, 20)},
        {"one column ignores the topic and the list's width",
         {QSize(480, 800), 30, 30, 20, QRect(), true, false, 150, 20},
         QRect(0, 21, 336, 719),
         QRect(336, 21, 144, 721),
         QRect(),
         QRect()},
    };
    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowLayout got = layoutWindow(c.input);
        EXPECT_EQ(got.view, c.view);
        EXPECT_EQ(got.usersList, c.usersList);
        EXPECT_EQ(got.splitter, c.splitter);
        EXPECT_EQ(got.topic, c.topic);
        // Whatever the column, the strip and the input box keep the whole width.
        EXPECT_EQ(got.strip.width(), c.input.client.width());
        EXPECT_EQ(got.input.width(), c.input.client.width());
        // QRect::bottom() is top + height - 1, so this also holds for a view of height 0.
        EXPECT_LE(got.view.bottom(), got.input.top());
    }
}

TEST(WindowLayout, DesktopFromSixHundredPixels)
{
    // The first element spells out std::pair so that the list's element type can be deduced; the
    // bare braces then convert to it.
    for (const auto& [width, desktop] :
         {std::pair{320, false}, {480, false}, {599, false}, {600, true}, {1280, true}}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(usesDesktopLayout(width), desktop);
    }
}

TEST(WindowLayout, UsersListWidth)
{
    struct Case {
        const char* name;
        UsersWidthInput input;
        int expected;
    };
    // The inputs are the window's width, the width the rows want and the dragged width, where 0
    // means not dragged. Without a drag the limit is a quarter, 1280 / 4 = 320; with one it is
    // half, 640. The least width is applied after that limit, so it wins in a window of 200, whose
    // quarter is 50. The window's own width comes last and beats even the least width, giving 40
    // in a window of 40.
    const Case cases[] = {
        {"as wide as its rows", {1280, 120, 0}, 120},
        {"at most a quarter of the window", {1280, 400, 0}, 320},
        {"a quarter of a narrow desktop window", {600, 200, 0}, 150},
        {"never below the least width", {1280, 20, 0}, MinUsersListWidth},
        {"a dragged width is kept", {1280, 120, 500}, 500},
        {"a dragged width may pass the quarter, up to half", {1280, 120, 900}, 640},
        {"a dragged width below the least", {1280, 120, 10}, MinUsersListWidth},
        {"the least width where a quarter is less", {200, 200, 0}, MinUsersListWidth},
        {"never wider than the window", {40, 200, 0}, 40},
        {"no window", {0, 200, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usersListWidth(c.input), c.expected);
    }
}

TEST(WindowLayout, KeyboardKeepsTheInputBoxVisible)
{
    // The keyboard reaches from top to the window's lower edge, so at 800 its height is 0 and the
    // ordinary layout applies.
    for (int top = 100; top <= 800; top += 50) {
        SCOPED_TRACE(top);
        const WindowLayout got =
            layoutWindow({QSize(480, 800), 30, 30, 20, QRect(0, top, 480, 800 - top), false});
        // Equality is the normal result while the keyboard is up: at 500 the input box covers rows
        // 471 to 500, sharing one row with the keyboard.
        EXPECT_LE(got.input.bottom(), top) << "input hidden under the keyboard";
        EXPECT_LE(got.view.bottom(), got.input.top());
    }
}

} // namespace
} // namespace tavlo
