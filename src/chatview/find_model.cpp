/*
 * Keeps a list of matches ordered by line and then by start, with an index for the current one. A
 * search rebuilds the list, and lines added later append to it with the same needle and case rule.
 * Lookup by line is a binary search, so added lines must never be numbered below those already
 * matched.
 */
#include "chatview/find_model.h"

#include "catalogue/catalogue.h"

#include <algorithm>

namespace tavlo {

void FindModel::search(qsizetype lineCount,
                       const std::function<void(qsizetype, QString&)>& plainLine,
                       const QString& needle, Qt::CaseSensitivity sensitivity)
{
    m_matches.clear();
    m_current = -1;
    m_searched = !needle.isEmpty();
    m_needle = needle;
    m_sensitivity = sensitivity;
    if (needle.isEmpty()) {
        return;
    }
    QString plain;
    for (qsizetype line = 0; line < lineCount; ++line) {
        plainLine(line, plain);
        // Matches do not overlap: "aa" is found once in "aaa".
        for (qsizetype at = plain.indexOf(needle, 0, sensitivity); at >= 0;
             at = plain.indexOf(needle, at + needle.size(), sensitivity)) {
            m_matches.push_back(FindMatch{line, at, needle.size()});
        }
    }
    // With no matches this gives -1, the value for no current match.
    m_current = qsizetype(m_matches.size()) - 1;
}

void FindModel::clear()
{
    m_matches.clear();
    m_current = -1;
    m_searched = false;
    m_needle.clear();
}

void FindModel::addLine(qsizetype line, QStringView plain)
{
    if (m_needle.isEmpty()) {
        return;
    }
    // An existing current match stays put, so new text does not move the user away from it.
    const bool had = !m_matches.empty();
    for (qsizetype at = plain.indexOf(m_needle, 0, m_sensitivity); at >= 0;
         at = plain.indexOf(m_needle, at + m_needle.size(), m_sensitivity)) {
        m_matches.push_back(FindMatch{line, at, m_needle.size()});
    }
    if (!had && !m_matches.empty()) {
        m_current = 0;
    }
}

void FindModel::next()
{
    if (!m_matches.empty()) {
        m_current = (m_current + 1) % qsizetype(m_matches.size());
    }
}

void FindModel::previous()
{
    if (!m_matches.empty()) {
        const qsizetype count = qsizetype(m_matches.size());
        // Adding the count first avoids a negative remainder: from 0 of 3, (0 - 1 + 3) % 3 is 2.
        m_current = (m_current - 1 + count) % count;
    }
}

const FindMatch* FindModel::currentMatch() const
{
    // The pointer goes into the vector, so search(), clear() or addLine() can invalidate it.
    return m_current >= 0 ? &m_matches[size_t(m_current)] : nullptr;
}

std::pair<qsizetype, qsizetype> FindModel::matchesIn(qsizetype line) const
{
    const auto byLine = [](const FindMatch& m, qsizetype l) { return m.line < l; };
    const auto first = std::lower_bound(m_matches.begin(), m_matches.end(), line, byLine);
    const auto last = std::lower_bound(first, m_matches.end(), line + 1, byLine);
    return {first - m_matches.begin(), last - m_matches.begin()};
}

QString FindModel::countText() const
{
    if (!m_searched) {
        return {};
    }
    if (m_matches.empty()) {
        return catalogue::text(Msg::FindNoMatches);
    }
    return catalogue::format(Msg::FindCount, {static_cast<long long>(m_current + 1),
                                              static_cast<long long>(m_matches.size())});
}

} // namespace tavlo
