/*
 * Turns scroll requests into positions and scroll bar values, and pointer moves into steps that
 * fade out after release. Positions run from 0 at the top into the negatives, so distances come
 * from the negated position. scrollTarget looks a command up in a table and gives an unclamped
 * position, for clampScroll to limit and test against the end. Only DragFling keeps state between
 * calls.
 */
#include "chatview/scroll_arithmetic.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tavlo {

// scrollTarget indexes the table by the command's number, so a row out of order must stop the
// build.
static_assert(ScrollCommands.size() == size_t(ScrollCommand::ToTop) + 1);
static_assert([] {
    for (size_t i = 0; i < ScrollCommands.size(); ++i) {
        if (size_t(ScrollCommands[i].command) != i) {
            return false;
        }
    }
    return true;
}());

ScrollClamp clampScroll(qint64 requested, qint64 totalHeight, int clientHeight)
{
    if (totalHeight < clientHeight || requested > 0) {
        return ScrollClamp{0, false};
    }
    // With 1000 pixels of text in a 400 pixel view, -600 is kept, while -601 becomes -610 and
    // reports the end.
    if (-requested > totalHeight - clientHeight) {
        return ScrollClamp{clientHeight - totalHeight - EndMargin, true};
    }
    return ScrollClamp{requested, false};
}

int scrollBarPage(qint64 totalHeight, int clientHeight)
{
    if (totalHeight <= 0) {
        return ScrollBarRange;
    }
    const double page = double(clientHeight) * 100.0 / double(totalHeight);
    return int(std::clamp(std::trunc(page), double(INT_MIN), double(INT_MAX)));
}

int scrollBarPosition(qint64 position, qint64 totalHeight, int clientHeight, int page)
{
    const qint64 hidden = totalHeight - clientHeight;
    if (hidden <= 0) {
        return 0;
    }
    const float value = float(ScrollBarRange - page) * float(-position) / float(hidden);
    return int(std::clamp(std::trunc(value), 0.0f, float(ScrollBarRange)));
}

qint64 thumbScrollPosition(int thumb, qint64 totalHeight, int clientHeight, int page)
{
    const int span = ScrollBarRange - page;
    if (span <= 0) {
        return 0;
    }
    // Multiplying first keeps the fraction: thumb 30, page 40 and 600 hidden pixels give 30 * 600
    // / 60, so -300.
    return -(qint64(thumb) * (totalHeight - clientHeight) / span);
}

bool isNearEnd(qint64 totalHeight, int clientHeight, int lineHeight, qint64 position)
{
    // Exactly three rows left is not near: with 600 hidden pixels and 16 pixel lines, -552 fails
    // and -553 passes.
    return totalHeight - clientHeight < 3 * qint64(lineHeight) - position;
}

ScrollTarget scrollTarget(ScrollCommand command, const ScrollGeometry& view, int thumb)
{
    const ScrollCommandRow& row = ScrollCommands[size_t(command)];
    ScrollTarget target;
    switch (row.base) {
    case ScrollCommandRow::Relative:
        target.position = view.position + qint64(row.lines) * view.lineHeight +
                          qint64(row.pages) * view.clientHeight;
        break;
    case ScrollCommandRow::Thumb:
        target.position =
            thumbScrollPosition(thumb, view.totalHeight, view.clientHeight, view.page);
        target.keepBar = true;
        target.barPosition = ScrollBarRange - view.page > 0 ? thumb : 0;
        break;
    case ScrollCommandRow::End:
        // The overshoot makes clampScroll report the end: 400 - 1000 - 20 asks for -620, where a
        // plain -600 would report nothing.
        target.position = view.clientHeight - view.totalHeight - ScrollToEndOvershoot;
        break;
    case ScrollCommandRow::Top:
        target.position = 0;
        break;
    }
    return target;
}

std::optional<int> DragFling::move(int y)
{
    m_velocity = 0;
    m_ticks = 0;
    std::optional<int> step;
    if (m_dragging) {
        // Widened so that no pair of int coordinates can overflow the difference.
        const qint64 d = qint64(y) - m_lastDragY;
        m_velocity = int(std::clamp<qint64>(d, INT_MIN / 2, INT_MAX / 2));
        step = m_velocity;
    }
    // A separate flag marks the drag, so a pointer grabbed above the view (y = -1) still
    // counts as a drag position.
    m_lastDragY = y;
    m_dragging = true;
    return step;
}

void DragFling::release()
{
    // m_velocity is left as the last move set it, since it is the fling's first step.
    m_lastDragY = -1;
    m_dragging = false;
    m_ticks = Ticks;
}

void DragFling::cancel()
{
    m_lastDragY = -1;
    m_dragging = false;
    m_velocity = 0;
    m_ticks = 0;
}

std::optional<int> DragFling::tick()
{
    if (m_ticks > 0 && m_velocity != 0) {
        --m_ticks;
        const int step = m_velocity;
        // The product is rounded to single precision before the truncation.
        const float next = float(m_velocity) * Decay;
        // Truncation ends slow flings before Ticks runs out: 12 gives steps 12, 10, 8, 6, 5, 4, 3,
        // 2, 1, then none.
        m_velocity = int(std::trunc(next));
        return step;
    }
    m_ticks = 0;
    return std::nullopt;
}

} // namespace tavlo
