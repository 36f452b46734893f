/*
 * Builds the completion candidates for the word before the caret and steps through them as Tab is
 * repeated. RecentSpeakers keeps who spoke last per channel, completionCandidates() turns the
 * sources into full replacement strings, suffix included, and TabCompleter keeps that list between
 * calls. While the box still holds what the last completion left, complete() only moves its index
 * and does not look at the sources again; otherwise it builds a new list.
 */
#include "input/tab_completion.h"

namespace tavlo {

void RecentSpeakers::spoke(const QString& channel, const QString& nick)
{
    if (nick.isEmpty()) {
        return;
    }
    QStringList& list = m_byChannel[channel.toLower()];
    // Removed before it is prepended, so a nick has one entry and the newest spelling wins: "Bob"
    // after "bob" leaves just "Bob".
    list.removeIf([&](const QString& n) { return n.compare(nick, Qt::CaseInsensitive) == 0; });
    list.prepend(nick);
    if (list.size() > RecentSpeakersPerChannel) {
        list.resize(RecentSpeakersPerChannel);
    }
}

QStringList RecentSpeakers::of(const QString& channel) const
{
    return m_byChannel.value(channel.toLower());
}

namespace {

void addMatches(const QStringList& names, const QString& prefix, const QString& lead,
                const QString& suffix, QStringList& out)
{
    for (const QString& name : names) {
        const QString candidate = lead + name + suffix;
        if (name.startsWith(prefix, Qt::CaseInsensitive) && !out.contains(candidate)) {
            out.append(candidate);
        }
    }
}

/// The channel's nicks without their status symbols, sorted ignoring case.
QStringList plainSorted(const QStringList& members)
{
    QStringList nicks;
    for (QString nick : members) {
        // Strips several symbols in a row, "@+bob" giving "bob"; an entry of symbols alone ends up
        // empty and is dropped.
        while (!nick.isEmpty() && QStringLiteral("~&@%+").contains(nick.front())) {
            nick.remove(0, 1);
        }
        if (!nick.isEmpty()) {
            nicks.append(nick);
        }
    }
    nicks.sort(Qt::CaseInsensitive);
    return nicks;
}

} // namespace

QStringList completionCandidates(const QString& word, bool atLineStart,
                                 const CompletionSources& sources)
{
    QStringList out;
    const QString space = QStringLiteral(" ");
    if (atLineStart && word.startsWith(QLatin1Char('/'))) {
        QStringList commands = sources.commands;
        commands.sort();
        addMatches(commands, word.mid(1), QStringLiteral("/"), space, out);
        return out;
    }
    if (word.startsWith(QLatin1Char('#'))) {
        QStringList channels = sources.channels;
        channels.sort(Qt::CaseInsensitive);
        addMatches(channels, word, QString(), space, out);
        return out;
    }
    // Every nick starts with the empty prefix, so without this a Tab after a blank would offer the
    // whole channel.
    if (word.isEmpty()) {
        return out;
    }
    const QString suffix = atLineStart ? QStringLiteral(": ") : space;
    const QStringList members = plainSorted(sources.members);
    // Speakers who left are no longer offered.
    QStringList present;
    for (const QString& nick : sources.speakers) {
        if (members.contains(nick, Qt::CaseInsensitive)) {
            present.append(nick);
        }
    }
    addMatches(present, word, QString(), suffix, out);
    QStringList rest;
    for (const QString& nick : members) {
        if (!present.contains(nick, Qt::CaseInsensitive)) {
            rest.append(nick);
        }
    }
    addMatches(rest, word, QString(), suffix, out);
    return out;
}

std::optional<CompletedText> TabCompleter::complete(const QString& text, qsizetype cursor, int step,
                                                    const CompletionSources& sources)
{
    const bool repeat = m_active && text == m_last.text && cursor == m_last.cursor;
    if (repeat) {
        const qsizetype n = m_candidates.size();
        // % keeps the sign in C++: from index 0 with step -1 and 3 candidates, -1 + 3 gives 2, the
        // last one. n is above 0, since m_active is set only when there are candidates.
        m_index = ((m_index + step) % n + n) % n;
    } else {
        cursor = std::clamp<qsizetype>(cursor, 0, text.size());
        m_wordStart = text.lastIndexOf(QLatin1Char(' '), cursor - 1) + 1;
        // At caret 0 the search above starts from -1, which Qt takes as the last character, so its
        // result is discarded.
        if (cursor == 0) {
            m_wordStart = 0;
        }
        const QString word = text.mid(m_wordStart, cursor - m_wordStart);
        m_candidates = completionCandidates(word, m_wordStart == 0, sources);
        if (m_candidates.isEmpty()) {
            m_active = false;
            return std::nullopt;
        }
        // Kept so that each further candidate replaces the one before: "hi bo" with the caret at 5
        // has "hi " here, and "bob " leaves the caret at 7.
        m_before = text.left(m_wordStart);
        m_after = text.mid(cursor);
        m_index = step < 0 ? m_candidates.size() - 1 : 0;
        m_active = true;
    }
    const QString& chosen = m_candidates[m_index];
    m_last.text = m_before + chosen + m_after;
    m_last.cursor = m_before.size() + chosen.size();
    return m_last;
}

} // namespace tavlo
