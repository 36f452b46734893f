#pragma once

// Where the tab strip puts each tab and what it paints there, and which tab a press hits.
// Pure functions of the label widths, the flags and the strip's measures, so the widget only
// executes the plan and the arithmetic is tested without a window.

#include "platform/colour.h"
#include "tabs/tab_activity.h"
#include "tabs/tab_list.h"

#include <span>
#include <vector>

namespace tavlo {

class TabList;

/// What the strip needs of one tab.
struct StripTab {
    int labelWidth = 0;
    bool isCurrent = false;
    bool hasNewText = false;
    TabActivity activity = TabActivity::None; ///< picks the unseen label's colour
    TabPresence presence = TabPresence::Unknown;
};

/// The online mark: a square of this side at a known query's label's top right corner.
inline constexpr int PresenceMarkSize = 4;
/// The mark's colours: online, offline.
inline constexpr Colour OnlineMarkColour = 0x00A000;
inline constexpr Colour OfflineMarkColour = 0x909090;

/// A rectangle with exclusive right and bottom edges.
struct StripBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend bool operator==(const StripBox&, const StripBox&) = default;
};

/// The strip's colours, 0x00BBGGRR.
inline constexpr Colour StripBackgroundColour = rgb(228, 235, 235);
inline constexpr Colour StripOtherTabColour = rgb(206, 219, 219);
inline constexpr Colour StripCurrentTabColour = rgb(253, 253, 253);
inline constexpr Colour StripOutlineColour = rgb(156, 155, 145);
inline constexpr Colour StripShadowColour = rgb(204, 201, 205);
inline constexpr Colour StripNewTextColour = rgb(255, 0, 0);
/// Unseen joins, parts and replies: quieter than a message.
inline constexpr Colour StripEventTextColour = rgb(0, 110, 150);
/// An unseen mention of the user: louder than a message.
inline constexpr Colour StripHighlightTextColour = rgb(190, 0, 190);
inline constexpr Colour StripLabelColour = rgb(0, 0, 0);

/// The strip's colours in one set: the classic light set by default.
struct StripColours {
    Colour background = StripBackgroundColour;
    Colour otherTab = StripOtherTabColour;
    Colour currentTab = StripCurrentTabColour;
    Colour outline = StripOutlineColour;
    Colour shadow = StripShadowColour;
    Colour newText = StripNewTextColour; ///< an unseen message
    Colour eventText = StripEventTextColour;
    Colour highlightText = StripHighlightTextColour;
    Colour label = StripLabelColour;
    friend bool operator==(const StripColours&, const StripColours&) = default;
};

/// The strip's colours for a palette of `window` (the strip's ground), `base` (the view the
/// current tab joins) and `text`: the classic set on a light base, else one made from the
/// three, with the three unseen colours kept readable on both tab colours.
StripColours stripColoursFor(Colour window, Colour base, Colour text);

/// The measures every tab box depends on.
struct StripMetrics {
    int stripWidth = 0;  ///< the strip's current width
    int stripHeight = 0; ///< bottom edge of the tab boxes; the strip is one pixel taller
};

/// One step of painting: a filled rectangle, or a tab's label drawn in one line, vertically
/// centred in `box` and clipped to it.
struct StripPaintStep {
    enum class Kind { Fill, Label };
    Kind kind = Kind::Fill;
    StripBox box;
    Colour colour = 0;
    int tab = -1; ///< the tab whose label this is (labels only)
    friend bool operator==(const StripPaintStep&, const StripPaintStep&) = default;
};

/// The tabs of `list` in order, as the strip sees them.
std::vector<StripTab> stripTabs(const TabList& list);

/// 2 + the sum of (labelWidth + 1) over the tabs up to and including the first current one
/// (over all tabs when none is current).
int stripShiftSum(std::span<const StripTab> tabs);

/// The left edge of the first tab: 2, or shifted left so the current tab ends 3 pixels short
/// of the right edge when the tabs up to it do not fit.
int stripStartX(std::span<const StripTab> tabs, int stripWidth);

/// The box of each tab in order (tabs off either edge included).
std::vector<StripBox> stripTabBoxes(std::span<const StripTab> tabs, StripMetrics metrics);

/// The tab a press at `x` selects: the first tab j with left_j <= x <= left_j + labelWidth + 1,
/// so the pixel between two tabs belongs to the left one; -1 for none. y is not examined.
int stripHitTest(std::span<const StripTab> tabs, int stripWidth, int x);

/// The label colour of a tab: the plain label when nothing is unseen, else its activity's.
Colour stripLabelColour(const StripTab& tab, const StripColours& colours);

/// Every step of painting the strip, in order.
std::vector<StripPaintStep> stripPaintPlan(std::span<const StripTab> tabs, StripMetrics metrics,
                                           const StripColours& colours = {});

} // namespace tavlo
