/*
 * Keeps the rows that say which nick is in which channel, and answers questions about them from
 * several indexes. One list holds the rows in table order, and maps lead to the rows of a nick, of
 * a case-folded channel and of an exact (nick, channel) pair. Nicks and pairs compare byte for
 * byte; the channel index goes by the current case mapping. The public methods take the mutex and
 * then use the helpers ending in Locked, which expect it to be held. Rows can be added only after
 * create() or addNames(), and removing the last row ends the table's existence again.
 */
#include "irc/membership_table.h"

#include "platform/codepage.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>

namespace tavlo {

namespace {

// A view, not a copy: it is valid only while `s` lives and stays unchanged.
QByteArrayView bytesOf(const std::string& s)
{
    return QByteArrayView(s.data(), static_cast<qsizetype>(s.size()));
}

/// The converted text cut to `maxUnits`, never inside a surrogate pair.
QString convertCut(const std::string& bytes, std::uint32_t codePage, qsizetype maxUnits)
{
    QString text = codepage::toWide(bytesOf(bytes), codePage);
    // The limit counts UTF-16 units, and `maxUnits` must be at least 1 because the unit before the
    // cut is read. With a limit of 5 and a high surrogate at index 4, the cut moves back to 4
    // units.
    if (text.size() > maxUnits) {
        qsizetype cut = maxUnits;
        if (text.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        text.truncate(cut);
    }
    return text;
}

} // namespace

/// One row. Every row sits in three chains at once: the table order, the rows of its nick
/// and the rows of its (folded) channel, all in table order; rows sharing the same
/// (nick, channel) are chained too, since a rename can make such twins.
struct MembershipTable::Row {
    std::string nick;
    std::string channel;
    // MemberOperator and MemberVoice bits. They are kept apart from `status`, whose bit numbers
    // depend on the order of the server's symbols.
    std::uint8_t flags = 0;
    std::uint8_t status = 0; ///< levels of the status symbols, bit i = the i-th
    // Merging after a rename compares this number, so it must never change while the row exists.
    std::uint64_t seq = 0;   ///< grows with every added row: the table order
    Row* prev = nullptr;
    Row* next = nullptr;
    Row* prevOfNick = nullptr;
    Row* nextOfNick = nullptr;
    Row* prevOfChannel = nullptr;
    Row* nextOfChannel = nullptr;
    // The next younger twin. m_byPair maps to the oldest one only, so the others are reached
    // through this link.
    Row* nextOfPair = nullptr;
    // These two point straight at the map entries, so unlinking reaches the chains without
    // hashing. An entry must therefore stay in its map as long as one row still belongs to it.
    ChainMap::value_type* nickChain = nullptr;
    ChainMap::value_type* channelChain = nullptr;
};

// Takes a view, so the maps keyed by strings can be searched without building a std::string for
// the lookup.
std::size_t MembershipTable::StringHash::operator()(std::string_view s) const
{
    return keyedNameHash(key, s);
}

std::size_t MembershipTable::PairHash::operator()(const PairKey& k) const
{
    // The two hashes are mixed unequally, so that swapping nick and channel does not simply give
    // the same value, as a plain XOR would.
    const std::size_t a = keyedNameHash(key, k.nick);
    const std::size_t b = keyedNameHash(key, k.channel);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

MembershipTable::MembershipTable() = default;

MembershipTable::~MembershipTable()
{
    // No lock is taken here: no other thread may still use an object that is being destroyed.
    clearLocked();
}

void MembershipTable::create()
{
    // Rows already there are kept; this only opens the table for addMember, which refuses rows
    // before it.
    std::lock_guard lock(m_mutex);
    m_exists = true;
}

bool MembershipTable::addMember(std::string_view nick, std::string_view channel, std::uint8_t flags)
{
    std::lock_guard lock(m_mutex);
    // Null makes addLocked look the channel up by its folded name. The result is false when the
    // table does not exist or the exact pair is already in it.
    ChainMap::value_type* channelChain = nullptr;
    return addLocked(nick, channel, channelChain, flags);
}

void MembershipTable::addNames(std::string_view channel, std::string_view names,
                               std::string_view prefixes)
{
    std::lock_guard lock(m_mutex);
    m_exists = true;
    ChainMap::value_type* channelChain = nullptr; // the same for every name: looked up once
    // A symbol's position in `prefixes` is its level, 0 being the highest. With "@+", operator is
    // level 0 and voice level 1; a missing symbol gives npos, which takeNews checks for.
    const std::size_t opLevel = prefixes.find('@');
    const std::size_t voiceLevel = prefixes.find('+');
    while (!names.empty()) {
        const std::size_t space = names.find(' ');
        std::string_view name = names.substr(0, space);
        // Without a further space the rest becomes empty, which ends the loop after this name. The
        // text is consumed before the `continue` below, so skipping an empty name still makes
        // progress.
        names = space == std::string_view::npos ? std::string_view() : names.substr(space + 1);
        std::uint8_t flags = 0;
        std::uint8_t shown = 0;
        int lowest = -1; // the lowest level shown
        // A server that lists several symbols per member lists them all in front.
        while (!name.empty()) {
            // The first character that is not a listed symbol starts the name itself.
            const std::size_t level = prefixes.find(name.front());
            if (level == std::string_view::npos) {
                break;
            }
            if (name.front() == '@') {
                flags |= MemberOperator;
            } else if (name.front() == '+') {
                flags |= MemberVoice;
            }
            if (level < MaxStatusLevels) {
                shown |= static_cast<std::uint8_t>(1u << level);
                lowest = std::max(lowest, static_cast<int>(level));
            }
            name.remove_prefix(1);
        }
        std::string_view userHost;
        // An entry may carry its address: "bob!u@host" becomes the name "bob" and the user and
        // host "u@host". The split comes after the symbols are removed, so the lookups below see
        // the bare nick.
        if (const std::size_t bang = name.find('!'); bang != std::string_view::npos) {
            userHost = name.substr(bang + 1);
            name = name.substr(0, bang);
        }
        // Doubled spaces and a bare status symbol name nobody: no row with an empty nick.
        if (name.empty()) {
            continue;
        }
        if (Row* row = findLocked(name, channel)) {
            // Levels below the lowest one shown are not news; the rest is.
            const unsigned known = lowest < 0 ? 0xFFu : (2u << lowest) - 1u;
            // `known` covers the levels from 0 to the lowest one shown. With "@+", "+bob" gives
            // lowest 1 and known 3, so an old operator bit is cleared; "@bob" gives lowest 0 and
            // known 1, so an old voice bit survives. A name without symbols clears all eight bits.
            row->status = static_cast<std::uint8_t>(shown | (row->status & ~known));
            // The operator and voice flags take the same news.
            const auto takeNews = [&](std::size_t level, std::uint8_t flag) {
                if (level != std::string_view::npos &&
                    (lowest < 0 || level <= static_cast<std::size_t>(lowest))) {
                    row->flags = static_cast<std::uint8_t>((row->flags & ~flag) | (flags & flag));
                }
            };
            takeNews(opLevel, MemberOperator);
            takeNews(voiceLevel, MemberVoice);
        } else if (addLocked(name, channel, channelChain, flags)) {
            m_last->status = shown; // a new row is the last one
        }
        if (!userHost.empty()) {
            // The address belongs to the nick's chain, not to a row, so one listing updates it for
            // all of the nick's channels. An entry without an address leaves the stored one alone.
            if (const auto chain = m_byNick.find(name); chain != m_byNick.end()) {
                chain->second.userHost.assign(userHost);
            }
        }
    }
}

bool MembershipTable::setFlag(std::string_view nick, std::string_view channel, std::uint8_t flag,
                              bool on)
{
    std::lock_guard lock(m_mutex);
    Row* row = findLocked(nick, channel);
    if (!row) {
        return false;
    }
    // Only `flags` changes here; setStatusMode updates the flags and the status levels together.
    if (on) {
        row->flags |= flag;
    } else {
        row->flags &= static_cast<std::uint8_t>(~flag);
    }
    return true;
}

// Gives the key of m_byChannel. It reads m_caseMapping, so the mutex must be held, and keys made
// under an earlier mapping are no longer comparable.
std::string MembershipTable::foldChannel(std::string_view channel) const
{
    std::string folded(channel);
    for (char& c : folded) {
        c = foldCase(c, m_caseMapping);
    }
    return folded;
}

void MembershipTable::setCaseMapping(CaseMapping mapping)
{
    std::lock_guard lock(m_mutex);
    if (mapping == m_caseMapping) {
        return;
    }
    // The new mapping must be stored before the loop, because foldChannel reads it. The nick and
    // pair maps use exact bytes and need no rebuilding.
    m_caseMapping = mapping;
    // Names the old mapping kept apart may now be one channel: rebuild every channel chain
    // from the table order, so each chain stays in that order.
    m_byChannel.clear();
    for (Row* row = m_first; row; row = row->next) {
        const std::string folded = foldChannel(row->channel);
        auto it = m_byChannel.find(std::string_view(folded));
        if (it == m_byChannel.end()) {
            it = m_byChannel.emplace(folded, Chain{}).first;
        }
        // The clear() above left this pointer without a target, so every row has to get a new one,
        // also when its folded name did not change.
        row->channelChain = &*it;
        Chain& chain = it->second;
        row->prevOfChannel = chain.last;
        row->nextOfChannel = nullptr;
        (chain.last ? chain.last->nextOfChannel : chain.first) = row;
        chain.last = row;
    }
}

void MembershipTable::setStatusModes(std::string_view modes, std::string_view symbols)
{
    std::lock_guard lock(m_mutex);
    // A mode letter's position here is its bit number in Row::status: with "ov", o is bit 0 and v
    // is bit 1.
    m_statusModes.assign(modes);
    m_statusSymbols.assign(symbols);
}

bool MembershipTable::setStatusMode(std::string_view nick, std::string_view channel, char mode,
                                    bool on)
{
    std::lock_guard lock(m_mutex);
    Row* row = findLocked(nick, channel);
    if (!row) {
        return false;
    }
    std::uint8_t flag = mode == 'o' ? MemberOperator : mode == 'v' ? MemberVoice : 0;
    const std::size_t level = m_statusModes.find(mode);
    // A letter that is not listed gives npos, and a level past the limit has no bit either; both
    // leave the status as it is. The flag for o and v is found by letter alone, so it changes even
    // then.
    const std::uint8_t bit = level < MaxStatusLevels ? static_cast<std::uint8_t>(1u << level) : 0;
    row->flags = on ? (row->flags | flag) : (row->flags & ~flag);
    row->status = on ? (row->status | bit) : (row->status & ~bit);
    return true;
}

bool MembershipTable::removeMember(std::string_view nick, std::string_view channel)
{
    std::lock_guard lock(m_mutex);
    Row* row = findLocked(nick, channel);
    if (!row) {
        return false;
    }
    unlinkLocked(row);
    return true;
}

void MembershipTable::removeChannel(std::string_view channel)
{
    std::lock_guard lock(m_mutex);
    // The folded string is a temporary, but it lives until the end of this statement, long enough
    // for the lookup.
    const auto chain = m_byChannel.find(std::string_view(foldChannel(channel)));
    if (chain == m_byChannel.end()) {
        return;
    }
    Row* row = chain->second.first;
    while (row) {
        Row* following = row->nextOfChannel;
        // The chain holds every spelling that folds alike, while only rows with exactly these
        // bytes are removed.
        if (row->channel == channel) {
            unlinkLocked(row); // may erase the chain's map entry; `following` stays valid
        }
        row = following;
    }
}

void MembershipTable::clear()
{
    std::lock_guard lock(m_mutex);
    clearLocked();
}

bool MembershipTable::exists() const
{
    std::lock_guard lock(m_mutex);
    return m_exists;
}

std::size_t MembershipTable::size() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

std::vector<MemberEntry> MembershipTable::entries() const
{
    std::lock_guard lock(m_mutex);
    // The entries are copies, so the caller can use them after the lock is released and the table
    // has changed.
    std::vector<MemberEntry> out;
    out.reserve(m_count);
    for (const Row* row = m_first; row; row = row->next) {
        out.push_back({QByteArray(row->nick.data(), static_cast<qsizetype>(row->nick.size())),
                       QByteArray(row->channel.data(), static_cast<qsizetype>(row->channel.size())),
                       row->flags});
    }
    return out;
}

std::vector<QByteArray> MembershipTable::channelBytesOfNick(std::string_view nick) const
{
    std::lock_guard lock(m_mutex);
    std::vector<QByteArray> out;
    const auto chain = m_byNick.find(nick);
    if (chain != m_byNick.end()) {
        // Gives the channel names as the bytes stored in the rows, uncut and unconverted, unlike
        // channelsOfNick.
        for (const Row* row = chain->second.first; row; row = row->nextOfNick) {
            out.emplace_back(row->channel.data(), static_cast<qsizetype>(row->channel.size()));
        }
    }
    return out;
}

std::string MembershipTable::userHostOf(std::string_view nick) const
{
    std::lock_guard lock(m_mutex);
    const auto chain = m_byNick.find(nick);
    // Returned by value, since the chain and its string may go as soon as the lock is released.
    // Unknown nicks and nicks without an address both give an empty string.
    return chain != m_byNick.end() ? chain->second.userHost : std::string();
}

void MembershipTable::membersOfChannel(std::string_view channel, std::uint32_t codePage,
                                       bool withPrefixes, QStringList& out) const
{
    std::lock_guard lock(m_mutex);
    const auto chain = m_byChannel.find(std::string_view(foldChannel(channel)));
    if (chain == m_byChannel.end()) {
        return;
    }
    // Every row of the folded chain matches `channel` under the case mapping.
    for (const Row* row = chain->second.first; row; row = row->nextOfChannel) {
        QString entry = convertCut(row->nick, codePage, MaxEntryUnits);
        if (withPrefixes) {
            // Operator wins when both flags are set. The symbol is added after the cut, so an
            // entry can be one unit longer than MaxEntryUnits.
            if (row->flags & MemberOperator) {
                entry.prepend(QLatin1Char('@'));
            } else if (row->flags & MemberVoice) {
                entry.prepend(QLatin1Char('+'));
            }
        }
        out.append(std::move(entry));
    }
}

void MembershipTable::membersWithStatus(std::string_view channel, std::uint32_t codePage,
                                        std::vector<ChannelMember>& out) const
{
    std::lock_guard lock(m_mutex);
    const auto chain = m_byChannel.find(std::string_view(foldChannel(channel)));
    if (chain == m_byChannel.end()) {
        return;
    }
    // Appends to `out` without clearing it, in table order. The raw status bits go out;
    // statusSymbols() tells which symbol each bit stands for.
    for (const Row* row = chain->second.first; row; row = row->nextOfChannel) {
        out.push_back({convertCut(row->nick, codePage, MaxEntryUnits), row->status});
    }
}

std::string MembershipTable::statusModes() const
{
    std::lock_guard lock(m_mutex);
    return m_statusModes;
}

std::string MembershipTable::statusSymbols() const
{
    std::lock_guard lock(m_mutex);
    return m_statusSymbols;
}

void MembershipTable::channelsOfNick(std::string_view nick, std::uint32_t codePage,
                                     QStringList& out) const
{
    std::lock_guard lock(m_mutex);
    const auto chain = m_byNick.find(nick);
    if (chain == m_byNick.end()) {
        return;
    }
    for (const Row* row = chain->second.first; row; row = row->nextOfNick) {
        out.append(convertCut(row->channel, codePage, MaxEntryUnits));
    }
}

// ---- internals; m_mutex is held ----

MembershipTable::Row* MembershipTable::findLocked(std::string_view nick,
                                                  std::string_view channel) const
{
    // Both names must match byte for byte. Among twins this finds the oldest row, so changes and
    // removals by name act on that one.
    const auto it = m_byPair.find(PairKey{nick, channel});
    return it == m_byPair.end() ? nullptr : it->second;
}

bool MembershipTable::addLocked(std::string_view nick, std::string_view channel,
                                ChainMap::value_type*& channelChain, std::uint8_t flags)
{
    if (!m_exists) {
        return false;
    }
    // One hash of the pair both finds an existing row and reserves the slot of a new one.
    const auto [pairIt, isNew] = m_byPair.try_emplace(PairKey{nick, channel}, nullptr);
    // An existing pair keeps its flags and its place in the table order.
    if (!isNew) {
        return false;
    }
    auto* row = new Row;
    row->nick.assign(nick);
    row->channel.assign(channel);
    row->flags = flags;
    row->seq = m_nextSeq++;
    // The key still views the caller's strings, which may be gone after the call. It is pointed at
    // the row's own copies; the bytes are equal, so its hash and its place in the map stay right.
    pairIt->first.nick = row->nick;
    pairIt->first.channel = row->channel;
    pairIt->second = row;

    // The conditional assignment below picks the link to patch: the previous row's `next`, or the
    // list head when there is none. The nick and channel chains are linked in the same way.
    row->prev = m_last;
    (m_last ? m_last->next : m_first) = row;
    m_last = row;

    // The new row is the newest, so it goes last in both of its chains.
    row->nickChain = &*m_byNick.try_emplace(std::string(nick)).first;
    // Handing the entry back through the reference lets addNames fold and look up the channel once
    // for a whole list. It stays usable there because nothing is removed during that loop.
    if (!channelChain) {
        const std::string folded = foldChannel(channel);
        auto channelIt = m_byChannel.find(std::string_view(folded));
        if (channelIt == m_byChannel.end()) {
            channelIt = m_byChannel.emplace(folded, Chain{}).first;
        }
        channelChain = &*channelIt;
    }
    row->channelChain = channelChain;

    Chain& ofNick = row->nickChain->second;
    row->prevOfNick = ofNick.last;
    (ofNick.last ? ofNick.last->nextOfNick : ofNick.first) = row;
    ofNick.last = row;

    Chain& ofChannel = row->channelChain->second;
    row->prevOfChannel = ofChannel.last;
    (ofChannel.last ? ofChannel.last->nextOfChannel : ofChannel.first) = row;
    ofChannel.last = row;

    ++m_count;
    return true;
}

void MembershipTable::detachPairLocked(Row* row)
{
    // The lookup uses the row's own names, so a row must be detached before its nick is changed or
    // it is deleted.
    const auto it = m_byPair.find(PairKey{row->nick, row->channel});
    if (it == m_byPair.end()) {
        return;
    }
    Row* head = it->second;
    if (head == row) {
        // Erased before the twin takes over, because the old key views strings of the row that is
        // leaving.
        m_byPair.erase(it);
        if (Row* twin = row->nextOfPair) {
            // The key must view the strings of the row it maps to.
            m_byPair.emplace(PairKey{twin->nick, twin->channel}, twin);
        }
    } else {
        Row* before = head;
        while (before->nextOfPair && before->nextOfPair != row) {
            before = before->nextOfPair;
        }
        // A row that is not in the chain is left out without touching the others.
        if (before->nextOfPair == row) {
            before->nextOfPair = row->nextOfPair;
        }
    }
    row->nextOfPair = nullptr;
}

void MembershipTable::attachPairLocked(Row* row)
{
    row->nextOfPair = nullptr;
    const auto it = m_byPair.find(PairKey{row->nick, row->channel});
    if (it == m_byPair.end()) {
        m_byPair.emplace(PairKey{row->nick, row->channel}, row);
        return;
    }
    Row* head = it->second;
    // An older row becomes the head, and the entry is made anew so that its key views the new
    // head's strings. Otherwise the key would dangle once the former head is deleted.
    if (row->seq < head->seq) {
        row->nextOfPair = head;
        m_byPair.erase(it);
        m_byPair.emplace(PairKey{row->nick, row->channel}, row);
        return;
    }
    // Finds the last twin older than the row: putting seq 5 into the chain 2, 7 links it between
    // them.
    Row* before = head;
    while (before->nextOfPair && before->nextOfPair->seq < row->seq) {
        before = before->nextOfPair;
    }
    row->nextOfPair = before->nextOfPair;
    before->nextOfPair = row;
}

void MembershipTable::unlinkLocked(Row* row)
{
    (row->prev ? row->prev->next : m_first) = row->next;
    (row->next ? row->next->prev : m_last) = row->prev;

    Chain& ofNick = row->nickChain->second;
    (row->prevOfNick ? row->prevOfNick->nextOfNick : ofNick.first) = row->nextOfNick;
    (row->nextOfNick ? row->nextOfNick->prevOfNick : ofNick.last) = row->prevOfNick;
    // An empty chain's entry goes at once, and with a nick's entry its stored address. Without
    // this, nicks that left would pile up in the map.
    if (!ofNick.first) {
        m_byNick.erase(m_byNick.find(std::string_view(row->nickChain->first)));
    }

    Chain& ofChannel = row->channelChain->second;
    (row->prevOfChannel ? row->prevOfChannel->nextOfChannel : ofChannel.first) = row->nextOfChannel;
    (row->nextOfChannel ? row->nextOfChannel->prevOfChannel : ofChannel.last) = row->prevOfChannel;
    if (!ofChannel.first) {
        m_byChannel.erase(m_byChannel.find(std::string_view(row->channelChain->first)));
    }

    // Must come before the delete, since the pair map's key may view this row's strings.
    detachPairLocked(row);
    delete row;
    // With the last row the table stops existing, so addMember refuses new rows until create() or
    // addNames() is called.
    if (--m_count == 0) {
        m_exists = false;
    }
}

void MembershipTable::renameNick(std::string_view oldNick, std::string_view newNick)
{
    std::lock_guard lock(m_mutex);
    if (oldNick == newNick) {
        return;
    }
    const auto oldIt = m_byNick.find(oldNick);
    if (oldIt == m_byNick.end()) {
        return;
    }
    // The rows are collected first, because relinking overwrites the links this walk follows and
    // the old chain's entry is erased.
    std::vector<Row*> moved;
    for (Row* row = oldIt->second.first; row; row = row->nextOfNick) {
        moved.push_back(row);
    }
    // All pairs are detached while the rows still carry the old nick; afterwards m_byPair could
    // not find them by name.
    for (Row* row : moved) {
        detachPairLocked(row);
    }
    // Erased before the new nick is inserted, since an insertion into a hash map can invalidate
    // the iterator.
    m_byNick.erase(oldIt);

    auto newIt = m_byNick.find(newNick);
    if (newIt == m_byNick.end()) {
        newIt = m_byNick.emplace(std::string(newNick), Chain{}).first;
    }
    // Merge the renamed rows into the new nick's chain by table order.
    std::vector<Row*> merged;
    for (Row* row = newIt->second.first; row; row = row->nextOfNick) {
        merged.push_back(row);
    }
    const std::size_t existing = merged.size();
    merged.insert(merged.end(), moved.begin(), moved.end());
    // Both halves are already sorted by seq, so a merge is enough: 2, 5 and 1, 4 become 1, 2, 4,
    // 5.
    std::inplace_merge(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(existing),
                       merged.end(), [](const Row* a, const Row* b) { return a->seq < b->seq; });
    Chain& chain = newIt->second;
    chain = Chain{};
    for (Row* row : merged) {
        row->prevOfNick = chain.last;
        row->nextOfNick = nullptr;
        (chain.last ? chain.last->nextOfNick : chain.first) = row;
        chain.last = row;
        row->nickChain = &*newIt;
    }
    for (Row* row : moved) {
        row->nick.assign(newNick);
        // Twins can arise here: if alice and bob are both in #a and alice becomes bob, two rows
        // share (bob, #a). The attach chains them by age instead of dropping one.
        attachPairLocked(row);
    }
}

void MembershipTable::clearLocked()
{
    Row* row = m_first;
    while (row) {
        // Read before the delete, which takes the link with it.
        Row* following = row->next;
        delete row;
        row = following;
    }
    m_first = m_last = nullptr;
    m_byNick.clear();
    m_byChannel.clear();
    m_byPair.clear();
    m_count = 0;
    // The case mapping, the status modes and symbols and the running seq number are kept; seq only
    // has to grow, so it need not start over.
    m_exists = false;
}

} // namespace tavlo
