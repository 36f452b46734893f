/*
 * Parses mode changes into level changes for single nicks, and keeps the members of a list sorted
 * by level, then by collated nick. m_index owns the members by folded nick, while m_chunks holds
 * plain pointers to them in row order, so the two must change together. Adding, removing and
 * changing a member find the row by binary search with lowerBound. They then either signal that
 * row at once or, when an update interval is set, join a batch that flushViewUpdates reports as
 * one layout change.
 */
#include "dialogs/users_list_model.h"

#include "catalogue/catalogue.h"

#include <algorithm>
#include <bit>

namespace tavlo {

// Pairs each mode letter with the next nick. With `statusModes` "ov", the change "+o-v ann bob"
// gives ann level 0 on and bob level 1 off. A letter not in `statusModes` ends the parse, because
// it is not known here whether it takes an argument, and so which nick belongs to the letters
// after it.
std::vector<StatusChange> statusChangesOf(QStringView change, QStringView statusModes)
{
    std::vector<StatusChange> out;
    const qsizetype blank = change.indexOf(u' ');
    const QStringView modes = blank < 0 ? change : change.left(blank);
    QStringView rest = blank < 0 ? QStringView() : change.mid(blank + 1);
    bool on = false; // a mode before any sign is taken away, as the engine reads it
    for (const QChar mode : modes) {
        if (mode == u'+' || mode == u'-') {
            on = mode == u'+';
            continue;
        }
        const qsizetype level = statusModes.indexOf(mode);
        if (level < 0) {
            break;
        }
        while (rest.startsWith(u' ')) {
            rest = rest.mid(1);
        }
        QStringView nick;
        if (rest.startsWith(u':')) {
            nick = rest.mid(1); // the last argument as the trailing parameter
            rest = {};
        } else {
            const qsizetype end = rest.indexOf(u' ');
            nick = end < 0 ? rest : rest.left(end);
            rest = end < 0 ? QStringView() : rest.mid(end + 1);
        }
        if (nick.isEmpty()) {
            break;
        }
        // A level too high to store is left out, but its nick has been used up, so the later
        // letters still meet their own nicks.
        if (level < MaxUserLevels) {
            out.push_back({nick.toString(), static_cast<int>(level), on});
        }
    }
    return out;
}

UsersListModel::UsersListModel(const QLocale& locale, QObject* parent)
    : QAbstractListModel(parent), m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    m_collator.setIgnorePunctuation(false);
    m_collator.setNumericMode(false);
    m_batchEnd.setSingleShot(true);
    m_batchEnd.setTimerType(Qt::PreciseTimer);
    connect(&m_batchEnd, &QTimer::timeout, this, &UsersListModel::flushViewUpdates);
}

// Changes waiting under the old interval are reported first. An interval of 0 or less turns
// batching off.
void UsersListModel::setViewUpdateInterval(int ms)
{
    flushViewUpdates();
    m_viewUpdateMs = std::max(0, ms);
}

// Opens a batch at the first change and returns true while changes are to be collected. It must be
// called before m_chunks is touched: it notes which member each persistent index points at, and
// that can be read only from the old rows. Members keep their address while they move, so the
// pointers stay good until one is removed.
bool UsersListModel::batching()
{
    if (m_viewUpdateMs == 0) {
        return false;
    }
    if (!m_inBatch) {
        Q_EMIT layoutAboutToBeChanged();
        m_batchIndexes = persistentIndexList();
        m_batchMembers.clear();
        for (const QModelIndex& at : m_batchIndexes) {
            const Member* member = nullptr;
            if (at.isValid() && at.row() < m_count) {
                const Place place = placeOfRow(at.row());
                member = m_chunks[place.chunk][place.at];
            }
            m_batchMembers.push_back(member);
        }
        m_inBatch = true;
        // At the end of this turn, unless views heard of changes only a moment ago.
        const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : m_viewUpdateMs;
        // With an interval of 100 ms and a flush 30 ms ago the timer waits 70 ms; after a longer
        // pause, or before any flush, it waits 0 and fires once control is back in the event loop.
        m_batchEnd.start(static_cast<int>(std::max<qint64>(0, m_viewUpdateMs - since)));
    }
    return true;
}

void UsersListModel::flushViewUpdates()
{
    if (!m_inBatch) {
        return;
    }
    m_batchEnd.stop();
    // Cleared before layoutChanged is sent, so a slot that changes the model in answer opens a new
    // batch.
    m_inBatch = false;
    QModelIndexList now;
    now.reserve(m_batchIndexes.size());
    for (std::size_t i = 0; i < m_batchMembers.size(); ++i) {
        const Member* member = m_batchMembers[i];
        if (member == nullptr) {
            now.append(QModelIndex());
            continue;
        }
        Place place;
        // The order has no ties, so searching for a member finds exactly its own new row.
        now.append(
            index(lowerBound(*member, place), m_batchIndexes[static_cast<qsizetype>(i)].column()));
    }
    changePersistentIndexList(m_batchIndexes, now);
    m_batchIndexes.clear();
    m_batchMembers.clear();
    m_sinceFlush.start();
    Q_EMIT layoutChanged();
}

UsersListModel::~UsersListModel() = default;

int UsersListModel::groupOf(std::uint8_t status)
{
    // `status` has one bit for each level and the lowest set bit is the highest rank: 0b110
    // belongs to group 1. No bits means the group after all levels.
    return status == 0 ? MaxUserLevels : std::countr_zero(status);
}

bool UsersListModel::before(const Member& a, const Member& b)
{
    const int groupA = groupOf(a.status);
    const int groupB = groupOf(b.status);
    if (groupA != groupB) {
        return groupA < groupB;
    }
    const int order = a.key.compare(b.key);
    // The sequence number settles equal keys. Without it two members could tie, and lowerBound
    // might return the row of the wrong one.
    return order != 0 ? order < 0 : a.seq < b.seq;
}

QString UsersListModel::keyOf(const QString& nick)
{
    // m_index is keyed by the folded nick, while the away set and the accounts use toLower(); the
    // two kinds of key must not be mixed.
    return nick.toCaseFolded();
}

QString UsersListModel::textOf(const Member& member) const
{
    // Only the highest level shows: with symbols "@+", status 0b11 gives "@" and 0b10 gives "+".
    // The symbol counts towards MaxUserRowLength.
    const int group = groupOf(member.status);
    if (group >= m_symbols.size()) {
        return member.nick;
    }
    return (m_symbols.at(group) + member.nick).left(MaxUserRowLength);
}

void UsersListModel::setStatusSymbols(const QString& symbols)
{
    if (symbols == m_symbols) {
        return;
    }
    m_symbols = symbols;
    // Symbols play no part in the order, so the rows stay where they are and only their text is
    // announced.
    if (m_count > 0) {
        Q_EMIT dataChanged(index(0), index(m_count - 1), {Qt::DisplayRole});
    }
}

void UsersListModel::setMembers(std::vector<UserEntry> members)
{
    // An open batch holds pointers to members that m_index.clear() is about to delete, so it has
    // to be closed first.
    flushViewUpdates();
    beginResetModel();
    m_chunks.clear();
    m_index.clear();
    m_index.reserve(members.size());
    std::vector<Member*> sorted;
    sorted.reserve(members.size());
    for (UserEntry& entry : members) {
        if (entry.nick.isEmpty()) {
            continue;
        }
        entry.nick.truncate(MaxUserRowLength);
        auto member = std::make_unique<Member>(
            Member{entry.nick, m_collator.sortKey(entry.nick), entry.status, m_nextSeq++});
        // Of two entries with the same folded nick the first wins, and the status of the second is
        // ignored.
        const auto [it, isNew] = m_index.try_emplace(keyOf(entry.nick), std::move(member));
        if (isNew) {
            sorted.push_back(it->second.get());
        }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Member* a, const Member* b) { return before(*a, *b); });
    for (std::size_t from = 0; from < sorted.size(); from += ChunkSize) {
        const std::size_t to = std::min(sorted.size(), from + ChunkSize);
        m_chunks.emplace_back(sorted.begin() + static_cast<std::ptrdiff_t>(from),
                              sorted.begin() + static_cast<std::ptrdiff_t>(to));
    }
    m_count = static_cast<int>(sorted.size());
    endResetModel();
}

// Returns the number of rows that sort before `probe`, and in `place` where it would be inserted.
// With chunks of 3 and 2 rows and a probe after them all, that is row 5 and place {1, 2}. The
// search reads the last row of a chunk, so no chunk may be empty.
int UsersListModel::lowerBound(const Member& probe, Place& place) const
{
    // The first chunk whose last row does not come before the probe; past the end, the last.
    const auto chunk = std::partition_point(
        m_chunks.begin(), m_chunks.end(), [&](const Chunk& c) { return before(*c.back(), probe); });
    if (chunk == m_chunks.end()) {
        place.chunk = m_chunks.empty() ? 0 : m_chunks.size() - 1;
        place.at = m_chunks.empty() ? 0 : m_chunks.back().size();
        return m_count;
    }
    place.chunk = static_cast<std::size_t>(chunk - m_chunks.begin());
    place.at = static_cast<std::size_t>(
        std::partition_point(chunk->begin(), chunk->end(),
                             [&](const Member* m) { return before(*m, probe); }) -
        chunk->begin());
    return rowOf(place);
}

int UsersListModel::rowOf(Place place) const
{
    std::size_t row = place.at;
    for (std::size_t c = 0; c < place.chunk; ++c) {
        row += m_chunks[c].size();
    }
    return static_cast<int>(row);
}

// The inverse of rowOf: with chunks of 3 and 2 rows, row 4 becomes {1, 1}. A row past the end
// gives a place that must not be read, so callers check the range.
UsersListModel::Place UsersListModel::placeOfRow(int row) const
{
    std::size_t left = static_cast<std::size_t>(row);
    for (std::size_t c = 0; c < m_chunks.size(); ++c) {
        if (left < m_chunks[c].size()) {
            return {c, left};
        }
        left -= m_chunks[c].size();
    }
    return {m_chunks.size(), 0};
}

void UsersListModel::insertAt(Place place, Member* member)
{
    if (m_chunks.empty()) {
        m_chunks.emplace_back();
        place = {};
    }
    Chunk& chunk = m_chunks[place.chunk];
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(place.at), member);
    // A chunk of 2 * ChunkSize + 1 rows is split into ChunkSize and ChunkSize + 1. It is cut
    // before the insert into m_chunks, which may move the chunk that `chunk` refers to.
    if (chunk.size() > 2 * ChunkSize) {
        Chunk upper(chunk.begin() + ChunkSize, chunk.end());
        chunk.resize(ChunkSize);
        m_chunks.insert(m_chunks.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1,
                        std::move(upper));
    }
    ++m_count;
}

void UsersListModel::eraseAt(Place place)
{
    Chunk& chunk = m_chunks[place.chunk];
    chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(place.at));
    // Keeps the rule lowerBound relies on, that a chunk has at least one row.
    if (chunk.empty()) {
        m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(place.chunk));
    }
    --m_count;
}

void UsersListModel::addUser(const QString& nick)
{
    if (nick.isEmpty()) {
        return;
    }
    const QString shown = nick.left(MaxUserRowLength);
    // Claims the key first, with no member behind it yet. A nick already listed is left as it is,
    // status included.
    const auto [it, isNew] = m_index.try_emplace(keyOf(shown));
    if (!isNew) {
        return;
    }
    it->second = std::make_unique<Member>(Member{shown, m_collator.sortKey(shown), 0, m_nextSeq++});
    Place place;
    const int row = lowerBound(*it->second, place);
    if (batching()) {
        insertAt(place, it->second.get());
        return;
    }
    beginInsertRows(QModelIndex(), row, row);
    insertAt(place, it->second.get());
    endInsertRows();
}

void UsersListModel::removeUser(const QString& nick)
{
    const auto found = m_index.find(keyOf(nick.left(MaxUserRowLength)));
    if (found == m_index.end()) {
        return;
    }
    Place place;
    const int row = lowerBound(*found->second, place);
    if (batching()) {
        // The member is about to be deleted, so persistent indexes on it are set to null and
        // become invalid at the flush.
        std::replace(m_batchMembers.begin(), m_batchMembers.end(),
                     static_cast<const Member*>(found->second.get()),
                     static_cast<const Member*>(nullptr));
        eraseAt(place);
        m_index.erase(found);
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    eraseAt(place);
    m_index.erase(found);
    endRemoveRows();
}

void UsersListModel::renameUser(const QString& oldNick, const QString& newNick)
{
    const QString shown = newNick.left(MaxUserRowLength);
    const auto found = m_index.find(keyOf(oldNick.left(MaxUserRowLength)));
    if (found == m_index.end() || shown.isEmpty()) {
        return;
    }
    const QString newKey = keyOf(shown);
    // The new nick already belongs to another member: that one stays with its status and the
    // renamed one goes. A change of case alone keeps the same key and does not come here.
    if (newKey != found->first && m_index.count(newKey) != 0) {
        removeUser(oldNick);
        return;
    }
    Member* member = found->second.get();
    Member changed{shown, m_collator.sortKey(shown), member->status, member->seq};
    if (newKey != found->first) {
        // Only the owning pointer changes its key; the member stays at its address, so the
        // pointers in m_chunks remain valid.
        std::unique_ptr<Member> owned = std::move(found->second);
        m_index.erase(found);
        m_index.emplace(newKey, std::move(owned));
    }
    replace(member, std::move(changed));
}

void UsersListModel::setUserLevel(const QString& nick, int level, bool on)
{
    if (level < 0 || level >= MaxUserLevels) {
        return;
    }
    const auto found = m_index.find(keyOf(nick.left(MaxUserRowLength)));
    if (found == m_index.end()) {
        return;
    }
    Member* member = found->second.get();
    // Adding level 1 to status 0b01 gives 0b11, which stays in group 0; taking level 0 away then
    // leaves 0b10, and the member moves down to group 1.
    const auto bit = static_cast<std::uint8_t>(1u << level);
    const auto status =
        static_cast<std::uint8_t>(on ? (member->status | bit) : (member->status & ~bit));
    if (status == member->status) {
        return;
    }
    replace(member, Member{member->nick, member->key, status, member->seq});
}

void UsersListModel::replace(Member* member, Member changed)
{
    Place from;
    // The old row must be found before the member is overwritten, because the search compares its
    // old status and key.
    const int fromRow = lowerBound(*member, from);
    const QString textBefore = textOf(*member);
    // Rows before the new place, not counting the member itself.
    Place to;
    int toRow = lowerBound(changed, to);
    // The member still stands in the list and is counted when it sorts before its new place.
    // Moving A in A B C D to between C and D gives 3, less itself 2, while beginMoveRows wants the
    // old numbering, 3 again.
    if (before(*member, changed)) {
        --toRow;
    }
    if (batching()) {
        if (toRow != fromRow) {
            eraseAt(from);
            *member = std::move(changed);
            // The place is searched again, since the erase may have shifted rows or dropped a
            // whole chunk.
            Place place;
            lowerBound(*member, place);
            insertAt(place, member);
        } else {
            *member = std::move(changed);
        }
        return;
    }
    if (toRow == fromRow) {
        *member = std::move(changed); // same neighbours: the order holds
        // A bit below the highest level can change without changing the text, and then no view
        // needs to hear of it.
        if (textOf(*member) != textBefore) {
            const QModelIndex at = index(toRow);
            Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
        }
    } else {
        // A move lays the view out and repaints it anyway. A changed row on top of it would
        // make a tree view lay out all its rows at once, for every move.
        beginMoveRows(QModelIndex(), fromRow, fromRow, QModelIndex(),
                      toRow > fromRow ? toRow + 1 : toRow);
        eraseAt(from);
        *member = std::move(changed);
        Place place;
        lowerBound(*member, place);
        insertAt(place, member);
        endMoveRows();
    }
}

QStringList UsersListModel::rows() const
{
    QStringList out;
    out.reserve(m_count);
    for (const Chunk& chunk : m_chunks) {
        for (const Member* member : chunk) {
            out.append(textOf(*member));
        }
    }
    return out;
}

QString UsersListModel::nickAt(int row) const
{
    if (row < 0 || row >= m_count) {
        return {};
    }
    const Place place = placeOfRow(row);
    return m_chunks[place.chunk][place.at]->nick;
}

int UsersListModel::membersAtOrAbove(int level) const
{
    if (level < 0) {
        return 0;
    }
    // After the last level comes the group without status, which has no bit to probe with, so
    // those members are subtracted instead.
    if (level + 1 >= MaxUserLevels) {
        return m_count - membersWithoutStatus();
    }
    // Rows are grouped by level: the members above are the rows before the first place a
    // member of the next level could take.
    const Member probe{QString(), m_collator.sortKey(QString()),
                       static_cast<std::uint8_t>(1u << (level + 1)), 0};
    Place place;
    return lowerBound(probe, place);
}

int UsersListModel::membersWithoutStatus() const
{
    const Member probe{QString(), m_collator.sortKey(QString()), 0, 0};
    Place place;
    return m_count - lowerBound(probe, place);
}

int UsersListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant UsersListModel::data(const QModelIndex& index, int role) const
{
    // During a batch views may still ask for rows that are already gone; they get an empty value.
    if ((role != Qt::DisplayRole && role != AwayRole) || !index.isValid() ||
        index.row() >= m_count) {
        return {};
    }
    const Place place = placeOfRow(index.row());
    const Member& member = *m_chunks[place.chunk][place.at];
    if (role == AwayRole) {
        return !m_away.isEmpty() && m_away.contains(member.nick.toLower());
    }
    return textOf(member);
}

// The nick is remembered even when it is not listed, and setMembers leaves the set alone. Away
// does not affect the order, so only the matching row's AwayRole is announced.
void UsersListModel::setUserAway(const QString& nick, bool away)
{
    const QString key = nick.toLower();
    if (m_away.contains(key) == away) {
        return;
    }
    if (away) {
        m_away.insert(key);
    } else {
        m_away.remove(key);
    }
    for (int row = 0; row < m_count; ++row) {
        if (nickAt(row).compare(nick, Qt::CaseInsensitive) == 0) {
            const QModelIndex changed = index(row);
            Q_EMIT dataChanged(changed, changed, {AwayRole});
            break;
        }
    }
}

void UsersListModel::setUserAccount(const QString& nick, const QString& account)
{
    // An empty account forgets the nick. No signal is sent, as data() offers no role for accounts.
    if (account.isEmpty()) {
        m_accounts.remove(nick.toLower());
    } else {
        m_accounts.insert(nick.toLower(), account);
    }
}

QString UsersListModel::userAccount(const QString& nick) const
{
    return m_accounts.value(nick.toLower());
}

bool UsersListModel::isUserAway(const QString& nick) const
{
    return m_away.contains(nick.toLower());
}

QVariant UsersListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section != 0 || orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return catalogue::text(Msg::Users);
}

} // namespace tavlo
