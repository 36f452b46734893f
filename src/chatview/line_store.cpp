#include "chatview/line_store.h"

#include "chatview/nick_colours.h"

#include "catalogue/catalogue.h"

#include <utility>

namespace tavlo {

QString trimNotice()
{
    // The view's own line, green like the event lines; the catalogue text holds no markup.
    return QStringLiteral("<font color=\"green\">") + catalogue::text(Msg::AutoCleared) +
           QStringLiteral("</font>");
}

LineMetrics LineStore::add(QString text, TextMeasurer& measurer, int areaWidth, bool atFront)
{
    // Links are found once here, in the plain text the measuring pass gives, never at paint:
    // a scroll step only looks them up.
    const LineMetrics metrics = measureLine(text, measurer, areaWidth, m_plain);
    StoredLine line{std::move(text), metrics.height};
    findLinksInto(m_plain, DefaultChannelTypes, m_foundLinks);
    if (!m_foundLinks.empty()) {
        line.links = m_foundLinks;
    }
    // The speaker's colour is chosen here too: a paint only picks it from the palette.
    if (const NickSpan nick = speakerNick(m_plain); nick.length > 0) {
        line.nickStart = static_cast<std::int32_t>(nick.start);
        line.nickLength = static_cast<std::int32_t>(nick.length);
        line.nickSlot = nickColourSlot(QStringView(m_plain).sliced(nick.start, nick.length));
    }
    if (atFront) {
        m_lines.push_front(std::move(line));
    } else {
        m_lines.push_back(std::move(line));
    }
    m_totalHeight += metrics.height;
    return metrics;
}

bool LineStore::trim(TextMeasurer& measurer, int areaWidth, int& rowHeight)
{
    if (size() < MaxLines) {
        return false;
    }
    const auto last = m_lines.begin() + TrimCount;
    for (auto it = m_lines.begin(); it != last; ++it) {
        m_totalHeight -= it->height;
    }
    m_lines.erase(m_lines.begin(), last);
    rowHeight = add(trimNotice(), measurer, areaWidth, true).rowHeight;
    return true;
}

int LineStore::remeasure(TextMeasurer& measurer, int areaWidth, int rowHeight)
{
    m_totalHeight = 0;
    for (StoredLine& line : m_lines) {
        const LineMetrics metrics = measureLine(line.text, measurer, areaWidth);
        line.height = metrics.height;
        rowHeight = metrics.rowHeight;
        m_totalHeight += metrics.height;
    }
    return rowHeight;
}

void LineStore::clear()
{
    m_lines.clear();
    m_totalHeight = 0;
}

} // namespace tavlo
