#pragma once

// Who is in which channel, as far as the server's lines told us: rows of (nick, channel,
// flags) in the order they were added, with hash indexes so that no update walks the table.

#include "irc/case_mapping.h"
#include "irc/name_hash.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavlo {

/// Flag bits of a row.
inline constexpr std::uint8_t MemberVoice = 1;
inline constexpr std::uint8_t MemberOperator = 4;

/// The status symbols of a names reply before the server announced its own.
inline constexpr std::string_view DefaultNamePrefixes = "@+";

/// Levels a status mask can hold: bit i is the i-th status of the server's PREFIX, the
/// highest first (owner, admin, operator, half-operator, voice on most servers).
inline constexpr std::size_t MaxStatusLevels = 8;

/// A member of one channel with every status it holds (for the users list).
struct ChannelMember {
    QString nick;
    std::uint8_t status = 0; ///< bit i = the i-th level of statusSymbols()
};

/// One row as a copy (for inspection; the table keeps its own rows).
struct MemberEntry {
    QByteArray nick;
    QByteArray channel;
    std::uint8_t flags = 0;
    friend bool operator==(const MemberEntry&, const MemberEntry&) = default;
};

/// The channel membership table.
///
/// Threads: every change runs on the worker thread; the queries and snapshots are safe from
/// any thread at any time. One mutex covers both and is held only inside these calls, never
/// while an event is delivered. Nicks and channels are compared exactly, byte for byte,
/// except in membersOfChannel().
///
/// The table is absent until the first names reply creates it (create()); while absent,
/// addMember() records nothing. An existing table with no rows is the state in which only
/// the placeholder row exists: it still records joins. Removing the last row makes the table
/// absent again.
class MembershipTable {
public:
    /// Longest converted entry of the queries, in UTF-16 units (the buffer's 255 units
    /// include its terminating zero); a longer one is cut at a character boundary.
    static constexpr qsizetype MaxEntryUnits = 254;

    MembershipTable();
    ~MembershipTable();
    MembershipTable(const MembershipTable&) = delete;
    MembershipTable& operator=(const MembershipTable&) = delete;

    // ---- changes (worker thread only) ----

    /// Makes the table exist (a names reply does this before anything else).
    void create();
    /// Adds a row (nick, channel, flags) at the end unless the table is absent or the pair
    /// already has a row, whose flags then stay as they are. True when a row was added.
    bool addMember(std::string_view nick, std::string_view channel, std::uint8_t flags = 0);
    /// The names reply: creates the table, then adds every space-separated name of `names`
    /// to `channel`. Every leading character of a name that is in `prefixes` (the status
    /// symbols the server announced) is taken off; "@" makes an operator, "+" a voiced member.
    /// A name already listed takes the reply's news: levels above the highest one shown are
    /// gone, the shown ones are set, and those below the lowest shown stay as they were (a
    /// server without multi-prefix shows only the highest). A name may come as
    /// "nick!user@host" (userhost-in-names): the nick is listed, the rest kept for it.
    void addNames(std::string_view channel, std::string_view names,
                  std::string_view prefixes = DefaultNamePrefixes);
    /// Sets or clears `flag` on the first row of (nick, channel). False when there is none.
    bool setFlag(std::string_view nick, std::string_view channel, std::uint8_t flag, bool on);
    /// The status modes of PREFIX and their symbols, in the same order (from the 005 reply).
    void setStatusModes(std::string_view modes, std::string_view symbols);
    /// How the server folds channel names (from the 005 reply); the rows present are
    /// regrouped under it, in table order.
    void setCaseMapping(CaseMapping mapping);
    /// A channel mode change `mode` (a letter) for (nick, channel): a status mode sets or
    /// clears its level, and "o" and "v" their flag. False when the pair has no row.
    bool setStatusMode(std::string_view nick, std::string_view channel, char mode, bool on);
    /// Gives every row of `oldNick` the nick `newNick`, keeping the rows where they are.
    void renameNick(std::string_view oldNick, std::string_view newNick);
    /// Removes the first row of (nick, channel). False when there is none.
    bool removeMember(std::string_view nick, std::string_view channel);
    /// Removes every row of `channel` (exact name).
    void removeChannel(std::string_view channel);
    /// Frees every row; the table becomes absent.
    void clear();

    // ---- queries (any thread) ----

    /// Whether the table exists (see the class note).
    bool exists() const;
    /// Number of rows.
    std::size_t size() const;
    /// Every row in table order.
    std::vector<MemberEntry> entries() const;
    /// The channel of every row of `nick` (exact), in table order, as bytes.
    std::vector<QByteArray> channelBytesOfNick(std::string_view nick) const;
    /// The "user@host" a names reply showed for `nick` (userhost-in-names); empty when none
    /// did or the nick is listed nowhere.
    std::string userHostOf(std::string_view nick) const;
    /// Appends one entry per row whose channel equals `channel` ignoring ASCII case, in
    /// table order: the nick converted with `codePage`, with "@" for an operator or else "+"
    /// for a voiced member in front when `withPrefixes` is set.
    void membersOfChannel(std::string_view channel, std::uint32_t codePage, bool withPrefixes,
                          QStringList& out) const;
    /// Appends one member per row of `channel` (as membersOfChannel() finds them) with every
    /// level it holds.
    void membersWithStatus(std::string_view channel, std::uint32_t codePage,
                           std::vector<ChannelMember>& out) const;
    /// The status modes and symbols setStatusModes() gave, highest first ("ov" and "@+"
    /// until then).
    std::string statusModes() const;
    std::string statusSymbols() const;
    /// Appends the channel, converted with `codePage`, of every row whose nick equals `nick`
    /// exactly, in table order.
    void channelsOfNick(std::string_view nick, std::uint32_t codePage, QStringList& out) const;

private:
    struct Row;
    struct Chain {
        Row* first = nullptr;
        Row* last = nullptr;
        std::string userHost; ///< a nick's "user@host" from a names reply that showed it
    };
    /// Views the strings of the row it maps to. Mutable so that a key inserted with the
    /// caller's views can be pointed at the new row's equal strings (hash and equality stay).
    struct PairKey {
        mutable std::string_view nick;
        mutable std::string_view channel;
        friend bool operator==(const PairKey&, const PairKey&) = default;
    };
    // Keyed with the table's own random key: the names come from the server. Not noexcept
    // on purpose: the containers then keep each node's hash, so a rehash does not hash every
    // name again.
    struct StringHash {
        using is_transparent = void;
        NameHashKey key;
        std::size_t operator()(std::string_view s) const;
    };
    struct PairHash {
        NameHashKey key;
        std::size_t operator()(const PairKey& k) const;
    };
    using ChainMap = std::unordered_map<std::string, Chain, StringHash, std::equal_to<>>;

    /// `channelChain` caches the channel's chain between calls for the same channel.
    bool addLocked(std::string_view nick, std::string_view channel,
                   ChainMap::value_type*& channelChain, std::uint8_t flags);
    void detachPairLocked(Row* row);
    void attachPairLocked(Row* row);
    void unlinkLocked(Row* row);
    Row* findLocked(std::string_view nick, std::string_view channel) const;
    void clearLocked();
    std::string foldChannel(std::string_view channel) const;

    const NameHashKey m_key = NameHashKey::random();
    mutable std::mutex m_mutex;
    bool m_exists = false;
    std::size_t m_count = 0;
    std::uint64_t m_nextSeq = 0;
    std::string m_statusModes{"ov"};
    std::string m_statusSymbols{DefaultNamePrefixes};
    Row* m_first = nullptr;
    Row* m_last = nullptr;
    ChainMap m_byNick{0, StringHash{m_key}}; ///< rows of one nick, in table order
    CaseMapping m_caseMapping = DefaultCaseMapping;
    /// Rows of one channel, keyed by its name folded with m_caseMapping.
    ChainMap m_byChannel{0, StringHash{m_key}};
    /// First row of (nick, channel).
    std::unordered_map<PairKey, Row*, PairHash> m_byPair{0, PairHash{m_key}};
};

} // namespace tavlo
