/*
 * Computes where the tabs lie, which one a point hits and what to paint, from plain values and
 * without a widget. Boxes and hit test both start from stripStartX(), so a click lands on the tab
 * drawn there even when the row is shifted. The paint plan is an ordered list in which later steps
 * cover earlier ones.
 */
#include "tabs/tab_strip_geometry.h"

#include "platform/colour_contrast.h"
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
        tabs.push_back({tab.labelWidth, tab.isCurrent, tab.hasNewText, tab.activity, tab.presence});
    }
    return tabs;
}

// Width needed up to and including the current tab. For widths 40, 50 (current) and 60 it is 2 +
// 41 + 51 = 94; the third is not counted. With no current tab all of them are.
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
    // A sum of 94 in a strip of 80 starts at -14, which puts the current tab at 27 to 77 and cuts
    // off the first one's left part. In a strip of 94 or more the row starts at the margin.
    return s > stripWidth ? stripWidth - s : StripMargin;
}

std::vector<StripBox> stripTabBoxes(std::span<const StripTab> tabs, StripMetrics metrics)
{
    std::vector<StripBox> boxes;
    boxes.reserve(tabs.size());
    int x = stripStartX(tabs, metrics.stripWidth);
    for (const StripTab& tab : tabs) {
        boxes.push_back({x, StripMargin, x + tab.labelWidth, metrics.stripHeight});
        // The one-pixel gap between boxes is where the current tab's shadow goes.
        x += tab.labelWidth + 1;
    }
    return boxes;
}

int stripHitTest(std::span<const StripTab> tabs, int stripWidth, int x)
{
    int left = stripStartX(tabs, stripWidth);
    for (std::size_t j = 0; j < tabs.size(); ++j) {
        // Both ends count, so neighbours share one x and the earlier tab gets it: a first tab of
        // width 40 answers for 2 to 43, and the second starts at 43. Points beyond the last tab
        // give -1.
        if (left <= x && x <= left + tabs[j].labelWidth + 1) {
            return static_cast<int>(j);
        }
        left += tabs[j].labelWidth + 1;
    }
    return -1;
}

StripColours stripColoursFor(Colour window, Colour base, Colour text)
{
    // A light theme uses the defaults of StripColours; the mixing below is for dark ones.
    if (isLightColour(base)) {
        return {};
    }
    StripColours c;
    c.background = window;
    c.currentTab = base;
    c.otherTab = mixColours(window, text, 2);
    c.outline = mixColours(window, text, 6);
    c.shadow = mixColours(window, rgb(0, 0, 0), 8);
    c.label = text;
    // Red must read on the lighter of the two tab colours as well as on the darker.
    const Colour lighter =
        relativeLuminance(c.otherTab) > relativeLuminance(base) ? c.otherTab : base;
    c.newText = readableOn(StripNewTextColour, lighter);
    c.eventText = readableOn(StripEventTextColour, lighter);
    c.highlightText = readableOn(StripHighlightTextColour, lighter);
    return c;
}

Colour stripLabelColour(const StripTab& tab, const StripColours& colours)
{
    // The level matters only while the unseen mark is set.
    if (!tab.hasNewText) {
        return colours.label;
    }
    switch (tab.activity) {
    case TabActivity::Events:
        return colours.eventText;
    case TabActivity::Highlight:
        return colours.highlightText;
    case TabActivity::None: // unseen from before levels were kept: a message
    case TabActivity::Message:
        break;
    }
    return colours.newText;
}

std::vector<StripPaintStep> stripPaintPlan(std::span<const StripTab> tabs, StripMetrics metrics,
                                           const StripColours& colours)
{
    const int width = metrics.stripWidth;
    const int height = metrics.stripHeight;
    std::vector<StripPaintStep> plan;
    // Two steps per tab, the background and five extras for a current tab; presence marks may go
    // beyond this, and the vector then grows.
    plan.reserve(tabs.size() * 2 + 8);
    fill(plan, {0, 0, width, height + 1}, colours.background);

    const std::vector<StripBox> boxes = stripTabBoxes(tabs, metrics);
    for (std::size_t j = 0; j < tabs.size(); ++j) {
        StripBox box = boxes[j];
        // The full-width base line can be drawn in mid-loop because the other boxes end at
        // `height`, just above it. With no current tab there is no base line.
        if (tabs[j].isCurrent) {
            // The base line runs under every tab; the current tab's box covers it, so the
            // tab looks joined to the view below.
            fill(plan, {0, height, width, height + 1}, colours.outline);
            box.bottom += 1;
            fill(plan, box, colours.currentTab);
            // The sides start a row below the top edge, and that edge is one pixel shorter at each
            // end, so the two top corners get no outline.
            fill(plan, {box.left, 3, box.left + 1, height + 1}, colours.outline);
            fill(plan, {box.right - 1, 3, box.right, height + 1}, colours.outline);
            fill(plan, {box.left + 1, 2, box.right - 1, 3}, colours.outline);
            fill(plan, {box.right, 4, box.right + 1, height}, colours.shadow);
        } else {
            fill(plan, box, colours.otherTab);
        }
        // `box` is a copy, so the indent moves the label and not the tab; its right edge stays.
        box.left += LabelIndent;
        plan.push_back({StripPaintStep::Kind::Label, box, stripLabelColour(tabs[j], colours),
                        static_cast<int>(j)});
        if (tabs[j].presence != TabPresence::Unknown) {
            // Over the label's end: a long nick is cut there anyway.
            const int right = box.right - 2;
            fill(plan, {right - PresenceMarkSize, 5, right, 5 + PresenceMarkSize},
                 tabs[j].presence == TabPresence::Online ? OnlineMarkColour : OfflineMarkColour);
        }
    }
    return plan;
}

} // namespace tavlo
