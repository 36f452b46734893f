#include "tabs/tab_strip_geometry.h"

#include "tabs/tab_list.h"

namespace tavlo {

namespace {

/// Left margin of the first tab and top edge of every box.
constexpr int StripMargin = 2;
/// Labels start this far right of their box's left edge.
constexpr int LabelIndent = 2;

void fill(std::vector<StripPaintStep>& plan, StripBox box, Colour colour)
{
    plan.push_back({StripPaintStep::Kind::Fill, box, colour, -1});
}

} // namespace

std::vector<StripTab> stripTabs(const TabList& list)
{
    std::vector<StripTab> tabs;
    tabs.reserve(static_cast<std::size_t>(list.count()));
    for (int i = 0; i < list.count(); ++i) {
        const Tab& tab = list.tabAt(i);
        tabs.push_back({tab.labelWidth, tab.isCurrent, tab.hasNewText});
    }
    return tabs;
}

int stripShiftSum(std::span<const StripTab> tabs)
{
    int sum = StripMargin;
    for (const StripTab& tab : tabs) {
        sum += tab.labelWidth + 1;
        if (tab.isCurrent) {
            break;
        }
    }
    return sum;
}

int stripStartX(std::span<const StripTab> tabs, int stripWidth)
{
    const int s = stripShiftSum(tabs);
    return s > stripWidth ? stripWidth - s : StripMargin;
}

std::vector<StripBox> stripTabBoxes(std::span<const StripTab> tabs, StripMetrics metrics)
{
    std::vector<StripBox> boxes;
    boxes.reserve(tabs.size());
    int x = stripStartX(tabs, metrics.stripWidth);
    for (const StripTab& tab : tabs) {
        boxes.push_back({x, StripMargin, x + tab.labelWidth, metrics.stripHeight});
        x += tab.labelWidth + 1;
    }
    return boxes;
}

int stripHitTest(std::span<const StripTab> tabs, int stripWidth, int x)
{
    int left = stripStartX(tabs, stripWidth);
    for (std::size_t j = 0; j < tabs.size(); ++j) {
        if (left <= x && x <= left + tabs[j].labelWidth + 1) {
            return static_cast<int>(j);
        }
        left += tabs[j].labelWidth + 1;
    }
    return -1;
}

std::vector<StripPaintStep> stripPaintPlan(std::span<const StripTab> tabs, StripMetrics metrics)
{
    const int width = metrics.stripWidth;
    const int height = metrics.stripHeight;
    std::vector<StripPaintStep> plan;
    plan.reserve(tabs.size() * 2 + 8);
    fill(plan, {0, 0, width, height + 1}, StripBackgroundColour);

    const std::vector<StripBox> boxes = stripTabBoxes(tabs, metrics);
    for (std::size_t j = 0; j < tabs.size(); ++j) {
        StripBox box = boxes[j];
        if (tabs[j].isCurrent) {
            // The base line runs under every tab; the current tab's box covers it, so the
            // tab looks joined to the view below.
            fill(plan, {0, height, width, height + 1}, StripOutlineColour);
            box.bottom += 1;
            fill(plan, box, StripCurrentTabColour);
            fill(plan, {box.left, 3, box.left + 1, height + 1}, StripOutlineColour);
            fill(plan, {box.right - 1, 3, box.right, height + 1}, StripOutlineColour);
            fill(plan, {box.left + 1, 2, box.right - 1, 3}, StripOutlineColour);
            fill(plan, {box.right, 4, box.right + 1, height}, StripShadowColour);
        } else {
            fill(plan, box, StripOtherTabColour);
        }
        box.left += LabelIndent;
        plan.push_back({StripPaintStep::Kind::Label, box,
                        tabs[j].hasNewText ? StripNewTextColour : StripLabelColour,
                        static_cast<int>(j)});
    }
    return plan;
}

} // namespace tavlo
