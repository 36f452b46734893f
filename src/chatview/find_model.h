#pragma once

// Finding text in a tab's stored lines: every match of a needle in the lines' plain text, the
// one shown now, and the count the find bar shows. Window-free; UI thread only.

#include "chatview/text_selection.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

namespace tavlo {

/// One match: `length` units of line `line` from `start`.
struct FindMatch {
    qsizetype line = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const FindMatch&) const = default;
};

/// The matches of the last search and which of them is current.
class FindModel {
public:
    /// Searches `lineCount` lines whose plain text `plainLine(i)` gives (into its argument),
    /// for `needle`; case-insensitive unless `sensitivity` says otherwise. The current match
    /// becomes the last one (the newest text), or none when nothing matched.
    void search(qsizetype lineCount, const std::function<void(qsizetype, QString&)>& plainLine,
                const QString& needle, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive);
    /// Forgets the matches and the needle.
    void clear();
    /// Adds the matches of a line added at the end, `line` with plain text `plain`, when a
    /// search is on; the first match found becomes current when there was none.
    void addLine(qsizetype line, QStringView plain);
    /// The text searched for; empty when no search is on.
    const QString& needle() const { return m_needle; }

    /// Moves to the next match (towards newer text), wrapping round.
    void next();
    /// Moves to the previous match (towards older text), wrapping round.
    void previous();

    const std::vector<FindMatch>& matches() const { return m_matches; }
    /// The index of the current match; -1 when there is none.
    qsizetype current() const { return m_current; }
    /// The current match, or null.
    const FindMatch* currentMatch() const;
    /// The matches in line `line`, as a range of matches().
    std::pair<qsizetype, qsizetype> matchesIn(qsizetype line) const;
    /// What the find bar shows: "3 of 17", or "No matches" for a needle that found nothing
    /// (empty for no needle).
    QString countText() const;

private:
    std::vector<FindMatch> m_matches;
    qsizetype m_current = -1;
    bool m_searched = false;
    QString m_needle;
    Qt::CaseSensitivity m_sensitivity = Qt::CaseInsensitive;
};

} // namespace tavlo
