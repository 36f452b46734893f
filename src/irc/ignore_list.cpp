/*
 * Keeps a list of ignore masks, each with a set of level bits, and decides whether an incoming
 * event matches one. Typed words become bits through parseIgnoreLevels and a typed mask becomes a
 * full nick!user@host pattern through fullIgnoreMask; add expects both already in that form. An
 * event is first classed by ignoreLevelOf, then its sender is matched by wildcard against the
 * entries that carry that level. The entries and their case-folded masks sit in two vectors that
 * correspond index by index. toTexts and fromTexts turn the list into lines of text and back.
 */
#include "irc/ignore_list.h"

#include "irc/ctcp.h"

#include <array>

namespace tavlo {

namespace {

struct LevelName {
    IgnoreLevel level;
    QStringView name;
};

// Used for both directions, parsing and printing, so the order of the rows is also the order of
// the names in ignoreLevelsText.
constexpr LevelName LevelNames[] = {
    {IgnoreLevel::Msgs, u"MSGS"},
    {IgnoreLevel::Notices, u"NOTICES"},
    {IgnoreLevel::Ctcps, u"CTCPS"},
    {IgnoreLevel::Invites, u"INVITES"},
};

// Runs at compile time: a bit in AllIgnoreLevels without a row here stops the build, since it
// could be neither typed nor printed by name.
constexpr bool levelsCoverAll()
{
    unsigned bits = 0;
    for (const LevelName& row : LevelNames) {
        bits |= static_cast<unsigned>(row.level);
    }
    return bits == AllIgnoreLevels;
}
static_assert(levelsCoverAll(), "ALL is every level");

constexpr std::uint8_t bit(IgnoreLevel level)
{
    return static_cast<std::uint8_t>(level);
}

bool foldedEqual(QChar a, QChar b, CaseMapping mapping)
{
    return foldCase(a.unicode(), mapping) == foldCase(b.unicode(), mapping);
}

/// The trailing parameter's text of a PRIVMSG or NOTICE event: after its ":".
QStringView messageText(const IrcEvent& event)
{
    QStringView text(event.text);
    return text.startsWith(u':') ? text.sliced(1) : text;
}

} // namespace

// Blanks and commas both separate, so "msgs, ctcps" gives two bits. A single unknown word rejects
// the whole input, while input with no words at all means every level.
std::optional<std::uint8_t> parseIgnoreLevels(QStringView words)
{
    std::uint8_t levels = 0;
    bool any = false;
    for (QStringView word : words.tokenize(u' ', Qt::SkipEmptyParts)) {
        for (QStringView part : word.tokenize(u',', Qt::SkipEmptyParts)) {
            any = true;
            if (part.compare(u"ALL", Qt::CaseInsensitive) == 0) {
                levels |= AllIgnoreLevels;
                continue;
            }
            bool known = false;
            for (const LevelName& row : LevelNames) {
                if (part.compare(row.name, Qt::CaseInsensitive) == 0) {
                    levels |= bit(row.level);
                    known = true;
                }
            }
            if (!known) {
                return std::nullopt;
            }
        }
    }
    return any ? levels : AllIgnoreLevels;
}

QString ignoreLevelsText(std::uint8_t levels)
{
    if ((levels & AllIgnoreLevels) == AllIgnoreLevels) {
        return QStringLiteral("ALL");
    }
    QStringList names;
    for (const LevelName& row : LevelNames) {
        if ((levels & bit(row.level)) != 0) {
            names.append(row.name.toString());
        }
    }
    return names.join(u',');
}

// Completes what is missing: "nick" becomes "nick!*@*", "*@host" becomes "*!*@host" and
// "nick!user" becomes "nick!user@*". A null string means the mask was refused.
QString fullIgnoreMask(QStringView typed)
{
    if (typed.isEmpty() || typed.size() > MaxIgnoreMaskLength) {
        return QString();
    }
    // A blank inside a mask would break the saved form, where fromTexts takes the first blank as
    // the end of the mask.
    for (const QChar c : typed) {
        if (c.unicode() <= u' ' || c.unicode() == 0x7F) {
            return QString();
        }
    }
    const qsizetype bang = typed.indexOf(u'!');
    const qsizetype at = typed.indexOf(u'@');
    QString mask;
    if (bang < 0 && at < 0) {
        mask = typed.toString() + QStringLiteral("!*@*");
    } else if (bang < 0) {
        mask = QStringLiteral("*!") + typed.toString();
    } else if (at < 0) {
        mask = typed.toString() + QStringLiteral("@*");
    } else {
        mask = typed.toString();
    }
    // Checked again because the completion adds up to four characters.
    return mask.size() <= MaxIgnoreMaskLength ? mask : QString();
}

namespace {

/// maskMatches with `equal` comparing two characters.
template <typename Equal> bool wildcardMatch(QStringView mask, QStringView text, Equal equal)
{
    // Greedy with one step back to the last "*": linear for the usual masks, never more
    // than the product of the lengths.
    qsizetype m = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    // On a mismatch the last "*" takes one more character and matching restarts behind it. With
    // mask "a*bc" and text "abbc", "c" fails on the second "b", so the star takes the first "b"
    // and "bc" then matches the rest.
    while (t < text.size()) {
        // Tested before equality, or a literal "*" in the text would use up the mask's star as an
        // ordinary character.
        if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            resume = t;
        } else if (m < mask.size() && (mask[m] == u'?' || equal(mask[m], text[t]))) {
            ++m;
            ++t;
        } else if (star >= 0) {
            m = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest; anything else left in the mask means the text ended
    // too soon.
    while (m < mask.size() && mask[m] == u'*') {
        ++m;
    }
    return m == mask.size();
}

} // namespace

bool maskMatches(QStringView mask, QStringView text, CaseMapping mapping)
{
    return wildcardMatch(mask, text,
                         [mapping](QChar a, QChar b) { return foldedEqual(a, b, mapping); });
}

std::optional<IgnoreLevel> ignoreLevelOf(const IrcEvent& event)
{
    switch (event.type) {
    case IrcEventType::PrivateMessage: {
        const QStringView text = messageText(event);
        const bool isCtcp = text.startsWith(QChar(ctcp::Delimiter));
        // An action counts as an ordinary message, so ignoring only CTCPS still lets it through.
        return isCtcp && !ctcp::isAction(text) ? IgnoreLevel::Ctcps : IgnoreLevel::Msgs;
    }
    case IrcEventType::Notice:
        return messageText(event).startsWith(QChar(ctcp::Delimiter)) ? IgnoreLevel::Ctcps
                                                                     : IgnoreLevel::Notices;
    case IrcEventType::Invite:
        return IgnoreLevel::Invites;
    case IrcEventType::Typing:
        return IgnoreLevel::Msgs; // typing comes before a message, and goes with it
    default:
        return std::nullopt;
    }
}

// A mask already present gains the new levels, even when the list is full. The comparison is
// exact, unlike the folded one in remove.
bool IgnoreList::add(const QString& mask, std::uint8_t levels)
{
    for (IgnoreEntry& entry : m_entries) {
        if (entry.mask == mask) {
            entry.levels |= levels;
            return true;
        }
    }
    if (m_entries.size() >= MaxIgnoreEntries) {
        return false;
    }
    m_entries.push_back({mask, levels});
    FoldedMasks folded;
    // The case mapping is known only when a message is checked, so the mask is folded under each
    // one now and ignores need not fold it per message.
    for (std::size_t i = 0; i < CaseMappingCount; ++i) {
        folded[i] = foldName(QStringView(mask), static_cast<CaseMapping>(i));
    }
    m_folded.push_back(std::move(folded));
    return true;
}

bool IgnoreList::remove(const QString& mask, CaseMapping mapping)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (sameName(QStringView(it->mask), QStringView(mask), mapping)) {
            // Goes first: the index is computed from `it`, which the erase on m_entries
            // invalidates.
            m_folded.erase(m_folded.begin() + (it - m_entries.begin()));
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

bool IgnoreList::ignores(QStringView nick, QStringView user, QStringView host, IgnoreLevel level,
                         CaseMapping mapping) const
{
    // Without a nick there is no sender to judge, and a mask such as "*!*@*" would otherwise
    // match.
    if (m_entries.empty() || nick.isEmpty()) {
        return false;
    }
    QString who;
    who.reserve(nick.size() + user.size() + host.size() + 2);
    who.append(nick).append(u'!').append(user).append(u'@').append(host);
    for (QChar& c : who) {
        c = QChar(foldCase(c.unicode(), mapping)); // in place: one string a message
    }
    // A mapping value outside the known range uses the default's slot instead of indexing past the
    // folded array.
    const auto index = static_cast<std::size_t>(mapping) < CaseMappingCount
                           ? static_cast<std::size_t>(mapping)
                           : static_cast<std::size_t>(DefaultCaseMapping);
    const auto same = [](QChar a, QChar b) { return a == b; };
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if ((m_entries[i].levels & bit(level)) != 0 &&
            wildcardMatch(QStringView(m_folded[i][index]), QStringView(who), same)) {
            return true;
        }
    }
    return false;
}

bool IgnoreList::ignores(const IrcEvent& event, CaseMapping mapping) const
{
    if (m_entries.empty()) {
        return false;
    }
    const std::optional<IgnoreLevel> level = ignoreLevelOf(event);
    return level && ignores(event.nick, event.user, event.host, *level, mapping);
}

QStringList IgnoreList::toTexts() const
{
    QStringList texts;
    for (const IgnoreEntry& entry : m_entries) {
        texts.append(entry.mask + u' ' + ignoreLevelsText(entry.levels));
    }
    return texts;
}

// Each line is a mask, a blank and the levels, as in "nick!*@* MSGS,CTCPS"; a line without a blank
// means every level. Masks are completed again, so a bare nick works too, and repeated masks merge
// in add.
IgnoreList IgnoreList::fromTexts(const QStringList& texts)
{
    IgnoreList list;
    for (const QString& text : texts) {
        const qsizetype blank = text.indexOf(u' ');
        const QStringView typed = QStringView(text).first(blank < 0 ? text.size() : blank);
        const QString mask = fullIgnoreMask(typed);
        const std::optional<std::uint8_t> levels =
            blank < 0 ? std::optional<std::uint8_t>(AllIgnoreLevels)
                      : parseIgnoreLevels(QStringView(text).sliced(blank + 1));
        if (mask.isEmpty() || !levels || !list.add(mask, *levels)) {
            continue; // an entry spoilt by hand, or one too many
        }
    }
    return list;
}

} // namespace tavlo
