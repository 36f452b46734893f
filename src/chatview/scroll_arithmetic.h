#pragma once

// The pixel-free arithmetic of a chat view's scrolling: the clamp of a scroll request and its
// "reached the end" report, the 0..100 scroll bar, the scrolling commands, "near the end",
// and the drag and fling state. Scroll positions are <= 0: the first line's top relative to
// the top of the layout area.

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>

namespace tavlo {

/// The scroll bar's range is 0 to ScrollBarRange (percent of the text).
inline constexpr int ScrollBarRange = 100;
/// Past the end, the last line's bottom is left this many pixels above the area's bottom.
inline constexpr int EndMargin = 10;
/// "Scroll to the end" asks for this much beyond the end, so the clamp reports the end.
inline constexpr int ScrollToEndOvershoot = 20;

/// A scroll request after the clamp.
struct ScrollClamp {
    qint64 position = 0;     ///< the position to store
    bool reachedEnd = false; ///< the request went past the end: tell the main window (1349)
};

/// Clamps a requested position: 0 when the text is shorter than the view or the request lies
/// above the top; the end position (and the report) when it lies past the end.
ScrollClamp clampScroll(qint64 requested, qint64 totalHeight, int clientHeight);

/// The scroll bar's page: clientHeight * 100 / totalHeight in double precision, truncated;
/// the whole range when there is no text.
int scrollBarPage(qint64 totalHeight, int clientHeight);

/// Highest thumb position of a bar with `page`: the Qt slider's maximum.
constexpr int scrollBarMaximum(int page)
{
    return page < ScrollBarRange ? ScrollBarRange - page : 0;
}

/// The bar's position for a scroll position: (100 - page) * (-position) / (total - client)
/// in single precision, truncated, at most 100; 0 when the text fits the view.
int scrollBarPosition(qint64 position, qint64 totalHeight, int clientHeight, int page);

/// The scroll position for the thumb at `thumb` (0..100), integer arithmetic; 0 when
/// 100 - page is not positive.
qint64 thumbScrollPosition(int thumb, qint64 totalHeight, int clientHeight, int page);

/// True when fewer than three rows of text lie below the visible area.
bool isNearEnd(qint64 totalHeight, int clientHeight, int lineHeight, qint64 position);

/// The ways a view can be scrolled.
enum class ScrollCommand : std::uint8_t {
    ThreeLinesUp,     ///< earlier text (Ctrl+Up in the input box)
    ThreeLinesDown,   ///< later text
    BarLineUp,        ///< scroll bar arrow up
    BarLineDown,      ///< scroll bar arrow down
    BarPageUp,        ///< click above the thumb
    BarPageDown,      ///< click below the thumb
    BarThumbPosition, ///< thumb released at a position
    BarThumbTrack,    ///< thumb being dragged
    ToEnd,            ///< the end of the text
    ToTop,            ///< the first line (Ctrl+Home)
};

/// One row of the scrolling command table: new position = position + lines * lineHeight +
/// pages * clientHeight, or the thumb's or the end's position.
struct ScrollCommandRow {
    ScrollCommand command;
    int lines;
    int pages;
    enum Base : std::uint8_t { Relative, Thumb, End, Top } base;
};

/// The scrolling commands, in ScrollCommand order.
inline constexpr std::array<ScrollCommandRow, 10> ScrollCommands = {{
    {ScrollCommand::ThreeLinesUp, 3, 0, ScrollCommandRow::Relative},
    {ScrollCommand::ThreeLinesDown, -3, 0, ScrollCommandRow::Relative},
    {ScrollCommand::BarLineUp, 3, 0, ScrollCommandRow::Relative},
    {ScrollCommand::BarLineDown, -3, 0, ScrollCommandRow::Relative},
    {ScrollCommand::BarPageUp, 0, 1, ScrollCommandRow::Relative},
    {ScrollCommand::BarPageDown, 0, -1, ScrollCommandRow::Relative},
    {ScrollCommand::BarThumbPosition, 0, 0, ScrollCommandRow::Thumb},
    {ScrollCommand::BarThumbTrack, 0, 0, ScrollCommandRow::Thumb},
    {ScrollCommand::ToEnd, 0, 0, ScrollCommandRow::End},
    {ScrollCommand::ToTop, 0, 0, ScrollCommandRow::Top},
}};

/// Where a command goes, before the clamp.
struct ScrollTarget {
    qint64 position = 0;
    bool keepBar = false;           ///< the thumb commands set the bar themselves
    std::optional<int> barPosition; ///< the bar position they set
};

/// What the scroll input needs to know of a view.
struct ScrollGeometry {
    qint64 position = 0;
    qint64 totalHeight = 0;
    int clientHeight = 0;
    int lineHeight = 16;
    int page = ScrollBarRange;
};

/// The target of `command` (`thumb` for the thumb commands).
ScrollTarget scrollTarget(ScrollCommand command, const ScrollGeometry& view, int thumb = 0);

/// The drag and fling state; one for all views, since only the visible one can be touched.
class DragFling {
public:
    /// Id of the timer that drives the fling.
    static constexpr int TimerId = 1587;
    /// Its period.
    static constexpr int IntervalMs = 50;
    /// Ticks a fling lasts at most.
    static constexpr int Ticks = 15;
    /// Each step is this fraction of the previous one (the single-precision 5/6).
    static constexpr float Decay = 0.8333333f;

    /// The stylus moved to `y`: stop the fling timer, and scroll by the returned step unless
    /// this is the first move of the drag.
    std::optional<int> move(int y);
    /// The stylus was lifted: start the fling timer.
    void release();
    /// A timer tick: scroll by the returned step, or stop the timer when there is none.
    std::optional<int> tick();
    /// Ends a drag and any fling without starting one: the view went away, or the stylus
    /// came down again.
    void cancel();

    /// True between the first move of a drag and the release.
    bool dragging() const { return m_dragging; }
    int velocity() const { return m_velocity; }
    int ticksLeft() const { return m_ticks; }

private:
    int m_lastDragY = -1;
    bool m_dragging = false;
    int m_velocity = 0;
    int m_ticks = 0;
};

} // namespace tavlo
