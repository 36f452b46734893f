#pragma once

// Whom the user does not want to hear from: masks ("nick!user@host" with * and ?) each with
// the kinds of lines it drops, matched the way the server compares names. Kept in the
// settings as one text per entry. Plain values, UI thread.

#include "irc/case_mapping.h"
#include "irc/irc_event.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavlo {

/// The kinds of lines an entry drops, as bits.
enum class IgnoreLevel : std::uint8_t {
    Msgs = 1,    ///< PRIVMSG, actions included, to a channel or to the user
    Notices = 2, ///< NOTICE that is no CTCP reply
    Ctcps = 4,   ///< CTCP requests (other than ACTION) and their replies
    Invites = 8, ///< INVITE
};

/// How many CaseMapping values there are.
inline constexpr std::size_t CaseMappingCount = 3;
static_assert(static_cast<std::size_t>(CaseMapping::Ascii) + 1 == CaseMappingCount);

/// Every level at once ("ALL").
inline constexpr std::uint8_t AllIgnoreLevels = 15;
/// Most entries the list keeps; more in the settings file are not read.
inline constexpr std::size_t MaxIgnoreEntries = 200;
/// Longest mask the list keeps, in UTF-16 units.
inline constexpr qsizetype MaxIgnoreMaskLength = 300;

/// The level bits of `words` ("MSGS CTCPS", "notices,invites", "ALL"; any letter case);
/// blank words select ALL. Nothing when a word names no level.
std::optional<std::uint8_t> parseIgnoreLevels(QStringView words);
/// "ALL", or the level names joined by ",", in their order.
QString ignoreLevelsText(std::uint8_t levels);

/// The full mask a user typed stands for: "eve" is "eve!*@*", "*@host" is "*!*@host",
/// "eve!u" is "eve!u@*". Empty when `typed` is empty, too long, or holds a blank or a
/// control character.
QString fullIgnoreMask(QStringView typed);

/// True when `text` matches `mask`, where "*" stands for any run of characters and "?" for
/// one, the rest compared as the server compares names under `mapping`.
bool maskMatches(QStringView mask, QStringView text, CaseMapping mapping);

/// One entry: a full mask and its level bits (never 0).
struct IgnoreEntry {
    QString mask;
    std::uint8_t levels = AllIgnoreLevels;
};

/// The kind of line `event` is for the ignore list; nothing for events no entry drops.
std::optional<IgnoreLevel> ignoreLevelOf(const IrcEvent& event);

class IgnoreList {
public:
    /// Adds `levels` to the entry of `mask` (a full mask), or appends a new one. False when
    /// the list is full.
    bool add(const QString& mask, std::uint8_t levels);
    /// Removes the entry of `mask` (a full mask, compared ignoring the case of names). False
    /// when there is none.
    bool remove(const QString& mask, CaseMapping mapping);
    const std::vector<IgnoreEntry>& entries() const { return m_entries; }

    /// True when an entry matching "nick!user@host" drops lines of `level`.
    bool ignores(QStringView nick, QStringView user, QStringView host, IgnoreLevel level,
                 CaseMapping mapping) const;
    /// True when `event` is a line the list drops.
    bool ignores(const IrcEvent& event, CaseMapping mapping) const;

    /// One text per entry, "mask LEVELS".
    QStringList toTexts() const;
    /// The entries of `texts`; texts that do not read as an entry are left out.
    static IgnoreList fromTexts(const QStringList& texts);

private:
    /// An entry's mask folded under each mapping, so a message folds its sender once and
    /// compares characters as they are.
    using FoldedMasks = std::array<QString, CaseMappingCount>;

    std::vector<IgnoreEntry> m_entries;
    std::vector<FoldedMasks> m_folded; ///< one per entry, in the same order
};

} // namespace tavlo
