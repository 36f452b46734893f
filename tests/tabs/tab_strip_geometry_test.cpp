// The strip's arithmetic: where the row starts, each tab's box, what a press hits, and the
// order and colours of everything painted.

#include "tabs/tab_strip_geometry.h"

#include "platform/colour_contrast.h"

#include "tab_test_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlo {
namespace {

std::vector<StripTab> widths(std::initializer_list<int> labelWidths, int current)
{
    std::vector<StripTab> tabs;
    for (int w : labelWidths) {
        // The size is read before the push, so it is the new tab's own index. A current of -1
        // matches none and gives a row without a current tab.
        tabs.push_back({w, static_cast<int>(tabs.size()) == current, false});
    }
    return tabs;
}

std::vector<StripTab> tenOf80(int current)
{
    return widths({80, 80, 80, 80, 80, 80, 80, 80, 80, 80}, current);
}

// The sum is the left margin of 2 plus, for each tab up to and including the current one, its
// label width and a gap of 1. While the sum is no larger than the strip, the row starts at 2;
// beyond that it starts at strip width minus sum. Ten tabs of 80 with index 5 current give 2 + 6 *
// 81 = 488, so the start is 240 - 488 = -248.
TEST(TabStripGeometry, TheRowShiftsLeftOnlyWhenTheTabsUpToTheCurrentOneDoNotFit)
{
    struct Case {
        const char* name;
        std::vector<StripTab> tabs;
        int stripWidth;
        int shiftSum;
        int startX;
    };
    // The two rows at the limit fix the comparison: 2 + 118 + 120 = 240 still fits, while 241
    // starts at 240 - 241 = -1. An empty row leaves just the margin of 2.
    const Case cases[] = {
        {"50/60/70, the second current", widths({50, 60, 70}, 1), 240, 114, 2},
        {"ten of 80, the sixth current", tenOf80(5), 240, 488, -248},
        {"ten of 80, the first current", tenOf80(0), 240, 83, 2},
        {"none current: every tab counts", widths({50, 60, 70}, -1), 240, 185, 2},
        {"none current and too wide", tenOf80(-1), 240, 812, -572},
        {"exactly the strip's width still starts at 2", widths({117, 119}, 1), 240, 240, 2},
        {"one pixel more shifts", widths({117, 120}, 1), 240, 241, -1},
        {"no tabs", {}, 240, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripShiftSum(c.tabs), c.shiftSum);
        EXPECT_EQ(stripStartX(c.tabs, c.stripWidth), c.startX);
    }
}

TEST(TabStripGeometry, BoxesFollowEachOtherWithAOnePixelGap)
{
    // Boxes are left, top, right, bottom, with right and bottom exclusive: the first tab covers 2
    // to 51, pixel 52 is the gap and the next tab starts at 53.
    const std::vector<StripBox> boxes = stripTabBoxes(widths({50, 60, 70}, 1), {240, 20});
    const std::vector<StripBox> expected = {{2, 2, 52, 20}, {53, 2, 113, 20}, {114, 2, 184, 20}};
    EXPECT_EQ(boxes, expected);

    // Shifted: the sixth tab ends 3 pixels short of the right edge.
    const std::vector<StripBox> shifted = stripTabBoxes(tenOf80(5), {240, 20});
    ASSERT_EQ(shifted.size(), 10u);
    EXPECT_EQ(shifted[0].left, -248);
    // The left edge is -248 + 5 * 81 = 157 and the right is 157 + 80 = 237. After the gap the next
    // tab begins at 238, with two pixels inside the strip.
    EXPECT_EQ(shifted[5], (StripBox{157, 2, 237, 20}));
    EXPECT_EQ(shifted[6].left, 238);
}

// A tab's span runs from its left edge through one pixel past the gap, so it overlaps the first
// pixel of the next tab, and the lower index wins there. With the first box at [2,52), x = 52 and
// x = 53 both give tab 0 and x = 54 gives tab 1. A press outside every span gives -1.
TEST(TabStripGeometry, APressHitsTheFirstTabWhoseSpanHoldsIt)
{
    struct Case {
        const char* name;
        std::vector<StripTab> tabs;
        int x;
        int tab;
    };
    // 50/60/70 from x = 2: boxes [2,52) [53,113) [114,184).
    const Case cases[] = {
        {"left margin", widths({50, 60, 70}, 1), 1, -1},
        {"first pixel of the first tab", widths({50, 60, 70}, 1), 2, 0},
        {"last pixel of the first tab", widths({50, 60, 70}, 1), 51, 0},
        {"the pixel between selects the left tab", widths({50, 60, 70}, 1), 52, 0},
        {"the left tab's span reaches one pixel further", widths({50, 60, 70}, 1), 53, 0},
        {"inside the second tab", widths({50, 60, 70}, 1), 54, 1},
        {"between the second and third", widths({50, 60, 70}, 1), 113, 1},
        {"last pixel of the last span", widths({50, 60, 70}, 1), 185, 2},
        {"right of the last tab", widths({50, 60, 70}, 1), 186, -1},
        {"far right", widths({50, 60, 70}, 1), 239, -1},
        {"shifted: the sixth tab", tenOf80(5), 200, 5},
        {"shifted: the sixth tab's last pixel", tenOf80(5), 236, 5},
        {"shifted: the seventh tab past the edge", tenOf80(5), 239, 6},
        {"shifted: the third tab at the left edge", tenOf80(5), 0, 3},
        {"no tabs", {}, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spans shift with the row. From a start of -248, index 3 has the box [-5,75) and holds x
        // = 0; index 5's span ends at 238, so x = 239 goes to index 6.
        EXPECT_EQ(stripHitTest(c.tabs, 240, c.x), c.tab);
    }
}

// The order matters because later steps paint over earlier ones. The base line comes just before
// the current tab's body, which is one pixel taller than its neighbours and so covers the line at
// y = 20. The sides start at y = 3 and the top edge stops one pixel short at both ends, which
// leaves the corners without outline.
TEST(TabStripGeometry, PaintPlanDrawsTheCurrentTabRaisedOverTheBaseLine)
{
    using Kind = StripPaintStep::Kind;
    std::vector<StripTab> tabs = widths({40, 50, 30}, 1);
    tabs[0].hasNewText = true;
    // Labels start 2 pixels inside their box and carry the tab's index, while fills carry -1. The
    // background is 21 high because the base line has its own row below the boxes.
    const std::vector<StripPaintStep> plan = stripPaintPlan(tabs, {200, 20});
    const std::vector<StripPaintStep> expected = {
        {Kind::Fill, {0, 0, 200, 21}, StripBackgroundColour, -1},
        // first tab [2,42): plain box, red label
        {Kind::Fill, {2, 2, 42, 20}, StripOtherTabColour, -1},
        {Kind::Label, {4, 2, 42, 20}, StripNewTextColour, 0},
        // current tab [43,93)
        {Kind::Fill, {0, 20, 200, 21}, StripOutlineColour, -1},
        {Kind::Fill, {43, 2, 93, 21}, StripCurrentTabColour, -1},
        {Kind::Fill, {43, 3, 44, 21}, StripOutlineColour, -1},
        {Kind::Fill, {92, 3, 93, 21}, StripOutlineColour, -1},
        {Kind::Fill, {44, 2, 92, 3}, StripOutlineColour, -1},
        {Kind::Fill, {93, 4, 94, 20}, StripShadowColour, -1},
        {Kind::Label, {45, 2, 93, 21}, StripLabelColour, 1},
        // last tab [94,124)
        {Kind::Fill, {94, 2, 124, 20}, StripOtherTabColour, -1},
        {Kind::Label, {96, 2, 124, 20}, StripLabelColour, 2},
    };
    EXPECT_EQ(plan, expected);
}

// The base line is part of the current tab's steps, so a row without one has no outline colour.
// What remains is the background plus a box and a label for each tab: 1 + 2 * 2 = 5.
TEST(TabStripGeometry, WithoutACurrentTabThereIsNoBaseLine)
{
    const std::vector<StripPaintStep> plan = stripPaintPlan(widths({40, 50}, -1), {200, 20});
    for (const StripPaintStep& step : plan) {
        EXPECT_NE(step.colour, StripOutlineColour);
    }
    EXPECT_EQ(plan.size(), 5u);
}

TEST(TabStripGeometry, ColoursFollowTheBaseOfThePalette)
{
    struct Case {
        const char* name;
        Colour window, base, text;
        bool classic;
    };
    const Case cases[] = {
        {"white", rgb(239, 239, 239), rgb(255, 255, 255), rgb(0, 0, 0), true},
        {"light grey", rgb(220, 220, 220), rgb(240, 240, 240), rgb(20, 20, 20), true},
        {"dark", rgb(53, 53, 53), rgb(30, 30, 30), rgb(230, 230, 230), false},
        {"black", rgb(0, 0, 0), rgb(0, 0, 0), rgb(255, 255, 255), false},
        {"dark blue", rgb(20, 24, 40), rgb(10, 12, 30), rgb(200, 200, 220), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StripColours colours = stripColoursFor(c.window, c.base, c.text);
        // A light base yields the default colours instead of ones derived from the palette, so the
        // checks further down apply to the dark rows only.
        if (c.classic) {
            EXPECT_EQ(colours, StripColours{});
            continue;
        }
        EXPECT_EQ(colours.background, c.window);
        EXPECT_EQ(colours.currentTab, c.base) << "the current tab joins the view below";
        EXPECT_EQ(colours.label, c.text);
        EXPECT_NE(colours.otherTab, colours.background);
        EXPECT_NE(colours.outline, colours.currentTab);
        for (const Colour under : {colours.otherTab, colours.currentTab}) {
            EXPECT_GE(contrastRatio(colours.newText, under), MinimumTextContrast);
            EXPECT_GE(contrastRatio(colours.label, under), MinimumTextContrast);
            EXPECT_GE(contrastRatio(colours.eventText, under), MinimumTextContrast);
            EXPECT_GE(contrastRatio(colours.highlightText, under), MinimumTextContrast);
        }
    }
    // The plan paints in the colours it is given.
    const StripColours dark = stripColoursFor(rgb(53, 53, 53), rgb(30, 30, 30), rgb(230, 230, 230));
    std::vector<StripTab> tabs = widths({40, 50}, 1);
    tabs[0].hasNewText = true;
    const std::vector<StripPaintStep> plan = stripPaintPlan(tabs, {200, 20}, dark);
    ASSERT_GE(plan.size(), 3u);
    EXPECT_EQ(plan[0].colour, dark.background);
    EXPECT_EQ(plan[1].colour, dark.otherTab);
    EXPECT_EQ(plan[2].colour, dark.newText);
}

TEST(TabStripGeometry, StripTabsReadsTheListInOrder)
{
    // The host has to outlive the list, because each recording view erases its id from the host's
    // set when destroyed. Locals go in reverse order, so the host is declared first.
    test::RecordingHost host;
    TabList list(host);
    list.openTab("System");
    list.openTab("#abc");
    list.selectTab(0);
    list.addLineToTab("#abc", "x");
    const std::vector<StripTab> tabs = stripTabs(list);
    ASSERT_EQ(tabs.size(), 2u);
    // The host counts 6 pixels a character and 4 are added: System gives 6 * 6 + 4 = 40 and #abc
    // gives 4 * 6 + 4 = 28, both under the host's limit of 60.
    EXPECT_EQ(tabs[0].labelWidth, 40);
    EXPECT_TRUE(tabs[0].isCurrent);
    EXPECT_FALSE(tabs[0].hasNewText);
    EXPECT_EQ(tabs[1].labelWidth, 28);
    EXPECT_FALSE(tabs[1].isCurrent);
    EXPECT_TRUE(tabs[1].hasNewText);
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

TEST(TabStripColours, EachActivityLevelHasItsOwnReadableColour)
{
    const StripColours classic;
    const StripColours dark = stripColoursFor(rgb(53, 53, 53), rgb(30, 30, 30), rgb(230, 230, 230));
    for (const bool isDark : {false, true}) {
        SCOPED_TRACE(isDark ? "dark" : "classic");
        const StripColours& colours = isDark ? dark : classic;
        const Colour levels[] = {colours.label, colours.eventText, colours.newText,
                                 colours.highlightText};
        for (std::size_t i = 0; i < std::size(levels); ++i) {
            for (std::size_t j = i + 1; j < std::size(levels); ++j) {
                EXPECT_NE(levels[i], levels[j]) << i << " and " << j;
            }
        }
        // The classic red is the strip's old colour as it was; the two new ones read.
        for (const Colour under : {colours.otherTab, colours.currentTab}) {
            EXPECT_GE(contrastRatio(colours.eventText, under), MinimumTextContrast);
            EXPECT_GE(contrastRatio(colours.highlightText, under), MinimumTextContrast);
        }
        struct Case {
            bool hasNewText;
            TabActivity activity;
            Colour label;
        };
        // The activity level matters only while hasNewText is set. New text with no level falls
        // back to the plain new text colour.
        const Case cases[] = {
            {false, TabActivity::None, colours.label},
            {false, TabActivity::Highlight, colours.label}, // seen: the level no longer counts
            {true, TabActivity::None, colours.newText},
            {true, TabActivity::Events, colours.eventText},
            {true, TabActivity::Message, colours.newText},
            {true, TabActivity::Highlight, colours.highlightText},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.activity));
            StripTab tab{40, false, c.hasNewText, c.activity};
            EXPECT_EQ(stripLabelColour(tab, colours), c.label);
            // A row of one plain tab plans background, box and label, in that order, so the last
            // step is the label to look at.
            const std::vector<StripPaintStep> plan = stripPaintPlan({&tab, 1}, {200, 20}, colours);
            EXPECT_EQ(plan.back().kind, StripPaintStep::Kind::Label);
            EXPECT_EQ(plan.back().colour, c.label);
        }
    }
}

} // namespace
} // namespace tavlo
