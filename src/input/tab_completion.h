#pragma once

// Tab completion in the input box: the word before the caret completed from the current
// channel's nicks (who spoke last first), the open channels ("#") or the command names ("/"
// at the start). Tab again cycles, Shift+Tab goes back. Window-free. UI thread only.

#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace tavlo {

/// Nicks kept per channel as its recent speakers.
inline constexpr qsizetype RecentSpeakersPerChannel = 32;

/// Who spoke last in each channel, newest first; channels compared ignoring case.
class RecentSpeakers {
public:
    /// `nick` spoke in `channel`: it moves to the front.
    void spoke(const QString& channel, const QString& nick);
    /// The speakers of `channel`, newest first.
    QStringList of(const QString& channel) const;

private:
    QHash<QString, QStringList> m_byChannel; // keyed by the lower-case channel name
};

/// What completion draws from.
struct CompletionSources {
    QStringList speakers; ///< the channel's recent speakers, newest first
    QStringList members;  ///< the channel's nicks, in any order
    QStringList channels; ///< the open channel tabs
    QStringList commands; ///< the command names, without "/"
};

/// The box's text and caret after a completion.
struct CompletedText {
    QString text;
    qsizetype cursor = 0;
};

/// The candidates for `word` (the text before the caret back to the last blank), in the order
/// Tab offers them, each with what follows it: a nick at the start of the line takes ": ".
QStringList completionCandidates(const QString& word, bool atLineStart,
                                 const CompletionSources& sources);

class TabCompleter {
public:
    /// Tab (`step` 1) or Shift+Tab (`step` -1) with `text` and the caret at `cursor`. Right
    /// after a completion it moves on to the next (or previous) candidate; otherwise it
    /// starts from the word before the caret. Nothing when there is no candidate.
    std::optional<CompletedText> complete(const QString& text, qsizetype cursor, int step,
                                          const CompletionSources& sources);
    /// Any other key: the next Tab starts afresh.
    void reset() { m_active = false; }

private:
    bool m_active = false;
    qsizetype m_wordStart = 0;
    QString m_before; ///< the text before the word
    QString m_after;  ///< the text after the caret
    QStringList m_candidates;
    qsizetype m_index = 0;
    CompletedText m_last; ///< what the last completion left, to know a repeat
};

} // namespace tavlo
