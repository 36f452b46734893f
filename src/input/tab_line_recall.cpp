/*
 * Keeps the lines sent per tab and one walk through them at a time, whichever tab it is in.
 * older() starts or continues the walk, newer() goes back towards the draft, and both continue it
 * only while the box shows what show() last put there. add() ends the walk, so the lines do not
 * shift under its position.
 */
#include "input/tab_line_recall.h"

namespace tavlo {

void TabLineRecall::add(const QString& tab, const QString& line)
{
    m_walk.reset();
    QStringList& lines = m_lines[tab];
    if (!lines.isEmpty() && lines.back() == line) {
        return; // the same line again is one step of Up, not two
    }
    lines.append(line);
    if (lines.size() > TabRecallSize) {
        lines.removeFirst();
    }
}

bool TabLineRecall::walking(const QString& tab, const QString& boxText) const
{
    return m_walk && m_walk->tab == tab && m_walk->shown == boxText;
}

QString TabLineRecall::show(const QString& text)
{
    m_walk->shown = text;
    return text;
}

std::optional<QString> TabLineRecall::older(const QString& tab, const QString& boxText)
{
    const auto found = m_lines.constFind(tab);
    if (found == m_lines.constEnd() || found->isEmpty()) {
        return std::nullopt;
    }
    const QStringList& lines = *found;
    if (!walking(tab, boxText)) {
        m_walk = Walk{tab, 0, boxText, boxText};
    }
    if (m_walk->back >= lines.size()) {
        return std::nullopt;
    }
    ++m_walk->back;
    // back counts from the end: with 3 lines, 1 is index 2 and 3 is index 0.
    return show(lines[lines.size() - m_walk->back]);
}

std::optional<QString> TabLineRecall::newer(const QString& tab, const QString& boxText)
{
    if (!walking(tab, boxText) || m_walk->back == 0) {
        return std::nullopt;
    }
    const QStringList& lines = m_lines[tab];
    --m_walk->back;
    if (m_walk->back == 0) {
        // Copied out first, since reset() destroys the walk that holds it.
        const QString draft = m_walk->draft;
        m_walk.reset();
        return draft;
    }
    return show(lines[lines.size() - m_walk->back]);
}

} // namespace tavlo
