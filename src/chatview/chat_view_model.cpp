#include "chatview/chat_view_model.h"

#include <utility>

namespace tavlo {

int ChatViewModel::resize(int clientWidth, int clientHeight, TextMeasurer& measurer)
{
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    return remeasure(measurer);
}

int ChatViewModel::remeasure(TextMeasurer& measurer)
{
    m_lineHeight = m_lines.remeasure(measurer, layoutAreaFor(m_clientWidth).width, m_lineHeight);
    return page();
}

AddOutcome ChatViewModel::addLine(QString markup, TextMeasurer& measurer, ChatViewShared& shared,
                                  bool atFront)
{
    AddOutcome outcome;
    const int areaWidth = layoutAreaFor(m_clientWidth).width;
    const bool dragging = shared.drag.dragging();
    if (!dragging) {
        outcome.trimmed = m_lines.trim(measurer, areaWidth, m_lineHeight);
    }
    // Judged before the line goes in: one long wrapped line arriving while the user reads
    // the end leaves more than three rows below the view, yet the user was at the end.
    outcome.nearEnd = nearEnd();
    m_lineHeight = m_lines.add(std::move(markup), measurer, areaWidth, atFront).rowHeight;
    outcome.page = page();
    if (shared.autoScroll && !dragging && outcome.nearEnd) {
        outcome.scrolledToEnd = true;
        outcome.scroll = scroll(ScrollCommand::ToEnd);
    } else if (outcome.trimmed) {
        // The trim took the lines the position pointed into; left as it was, the view
        // would show nothing but white until the user scrolled.
        outcome.repositioned = true;
        outcome.scroll = scrollTo(m_scrollPosition, false);
    }
    return outcome;
}

void ChatViewModel::clear()
{
    m_lines.clear();
    m_scrollPosition = 0;
}

ScrollOutcome ChatViewModel::scrollTo(qint64 position, bool keepBar)
{
    const ScrollClamp clamp = clampScroll(position, m_lines.totalHeight(), m_clientHeight);
    m_scrollPosition = clamp.position;
    ScrollOutcome outcome;
    outcome.reachedEnd = clamp.reachedEnd;
    if (!keepBar) {
        outcome.barPosition =
            scrollBarPosition(m_scrollPosition, m_lines.totalHeight(), m_clientHeight, page());
    }
    return outcome;
}

ScrollOutcome ChatViewModel::scroll(ScrollCommand command, int thumb)
{
    const ScrollTarget target = scrollTarget(command, geometry(), thumb);
    ScrollOutcome outcome = scrollTo(target.position, target.keepBar);
    if (target.barPosition) {
        outcome.barPosition = target.barPosition;
    }
    return outcome;
}

std::optional<ScrollOutcome> ChatViewModel::dragMove(DragFling& drag, int y)
{
    const std::optional<int> step = drag.move(y);
    if (!step) {
        return std::nullopt;
    }
    return scrollTo(m_scrollPosition + *step, false);
}

std::optional<ScrollOutcome> ChatViewModel::flingTick(DragFling& drag)
{
    const std::optional<int> step = drag.tick();
    if (!step) {
        return std::nullopt;
    }
    return scrollTo(m_scrollPosition + *step, false);
}

void ChatViewModel::paint(TextMeasurer& measurer, LinePainter& painter)
{
    RegionRecorder recorder(m_regions, &painter);
    LinePainter& target = m_recording ? static_cast<LinePainter&>(recorder) : painter;
    const LayoutArea area = layoutAreaFor(m_clientWidth);
    qint64 origin = m_scrollPosition;
    for (const StoredLine& line : m_lines) {
        if (origin + line.height >= 0) {
            // A line drawn here overlaps the view, so its origin lies within one line height
            // of the top and fits an int.
            m_lineHeight = drawLine(line.text, measurer, area, int(origin), target).rowHeight;
        }
        origin += line.height;
        if (origin > m_clientHeight) {
            break;
        }
    }
}

void ChatViewModel::beginRecording()
{
    m_regions.clear();
    m_recording = true;
}

QString ChatViewModel::hitTest(int x, int y, TextMeasurer& measurer, LinePainter& screen)
{
    beginRecording();
    paint(measurer, screen);
    endRecording();
    return wordAt(x, y);
}

bool ChatViewModel::nearEnd() const
{
    return isNearEnd(m_lines.totalHeight(), m_clientHeight, m_lineHeight, m_scrollPosition);
}

ScrollGeometry ChatViewModel::geometry() const
{
    return ScrollGeometry{m_scrollPosition, m_lines.totalHeight(), m_clientHeight, m_lineHeight,
                          page()};
}

} // namespace tavlo
