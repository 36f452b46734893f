#include "dialogs/users_list_model.h"

#include "catalogue/catalogue.h"

#include <QCollatorSortKey>

#include <algorithm>

namespace tavlo {

namespace {

bool hasPrefix(const QString& text)
{
    return !text.isEmpty() && (text.front() == u'@' || text.front() == u'+');
}

} // namespace

UsersListModel::UsersListModel(const QLocale& locale, QObject* parent)
    : QAbstractListModel(parent), m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    // "@" and "+" must count, so operators and voiced members come first.
    m_collator.setIgnorePunctuation(false);
    m_collator.setNumericMode(false);
}

QString UsersListModel::keyOf(const QString& text)
{
    return (hasPrefix(text) ? text.mid(1) : text).toCaseFolded();
}

bool UsersListModel::lessThan(const QString& a, const QString& b) const
{
    return m_collator.compare(a, b) < 0;
}

void UsersListModel::setMembers(QStringList members)
{
    // Sort keys once per member: a names list of thousands compares far more often.
    struct Keyed {
        QCollatorSortKey key;
        qsizetype at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(members.size()));
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (members[i].size() > MaxUserRowLength) {
            members[i].truncate(MaxUserRowLength);
        }
        keyed.push_back({m_collator.sortKey(members[i]), i});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
    std::vector<Slot> slots;
    slots.reserve(keyed.size());
    for (auto it = keyed.rbegin(); it != keyed.rend(); ++it) { // bottom row first
        slots.push_back({std::move(members[it->at]), true});
    }
    beginResetModel();
    resetSlots(std::move(slots));
    endResetModel();
}

void UsersListModel::resetSlots(std::vector<Slot> slots)
{
    m_slots = std::move(slots);
    std::size_t capacity = 16;
    while (capacity < m_slots.size() * 2) {
        capacity *= 2;
    }
    m_tree.assign(capacity + 1, 0);
    m_index.clear();
    m_index.reserve(static_cast<qsizetype>(m_slots.size()));
    m_live = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        m_tree[i + 1] = 1;
        ++m_live;
        // The top one of equal keys wins, as a case-insensitive search from the top would
        // find it: later slots are higher rows.
        m_index.insert(keyOf(m_slots[i].text), static_cast<int>(i));
    }
    // Linear Fenwick build: each node, complete once its children are in, passes its sum up.
    for (std::size_t node = 1; node < m_tree.size(); ++node) {
        const std::size_t parent = node + (node & (~node + 1));
        if (parent < m_tree.size()) {
            m_tree[parent] += m_tree[node];
        }
    }
}

void UsersListModel::fenwickAdd(int slot, int delta)
{
    for (std::size_t i = static_cast<std::size_t>(slot) + 1; i < m_tree.size(); i += i & (~i + 1)) {
        m_tree[i] += delta;
    }
}

int UsersListModel::liveUpTo(int slot) const
{
    int sum = 0;
    for (std::size_t i = static_cast<std::size_t>(slot) + 1; i > 0; i -= i & (~i + 1)) {
        sum += m_tree[i];
    }
    return sum;
}

int UsersListModel::rowOfSlot(int slot) const
{
    return m_live - liveUpTo(slot);
}

int UsersListModel::slotOfRow(int row) const
{
    // The k-th live slot from the bottom, by descending the tree (capacity is a power of 2).
    int k = m_live - row;
    std::size_t pos = 0;
    for (std::size_t step = (m_tree.size() - 1); step > 0; step >>= 1) {
        if (pos + step < m_tree.size() && m_tree[pos + step] < k) {
            pos += step;
            k -= m_tree[pos];
        }
    }
    return static_cast<int>(pos); // 0-based slot = (1-based pos + 1) - 1
}

void UsersListModel::addUser(const QString& nick)
{
    if (nick.isEmpty()) {
        return;
    }
    const QString key = keyOf(nick);
    if (m_index.contains(key)) {
        return;
    }
    if (m_slots.size() + 1 >= m_tree.size()) {
        // Out of room: compact and widen (amortised over the appends that filled it).
        std::vector<Slot> kept;
        kept.reserve(static_cast<std::size_t>(m_live) + 1);
        for (Slot& slot : m_slots) {
            if (slot.live) {
                kept.push_back(std::move(slot));
            }
        }
        resetSlots(std::move(kept));
    }
    beginInsertRows(QModelIndex(), 0, 0);
    const int slot = static_cast<int>(m_slots.size());
    m_slots.push_back({nick.left(MaxUserRowLength), true});
    fenwickAdd(slot, 1);
    ++m_live;
    m_index.insert(key, slot);
    endInsertRows();
}

void UsersListModel::removeUser(const QString& nick)
{
    const auto found = m_index.constFind(keyOf(nick));
    if (found == m_index.cend()) {
        return;
    }
    const int slot = found.value();
    const int row = rowOfSlot(slot);
    beginRemoveRows(QModelIndex(), row, row);
    m_index.erase(found);
    m_slots[static_cast<std::size_t>(slot)].live = false;
    m_slots[static_cast<std::size_t>(slot)].text.clear();
    fenwickAdd(slot, -1);
    --m_live;
    endRemoveRows();
}

QStringList UsersListModel::rows() const
{
    QStringList out;
    out.reserve(m_live);
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it) {
        if (it->live) {
            out.append(it->text);
        }
    }
    return out;
}

QString UsersListModel::nickAt(int row) const
{
    if (row < 0 || row >= m_live) {
        return {};
    }
    const QString& text = m_slots[static_cast<std::size_t>(slotOfRow(row))].text;
    return hasPrefix(text) ? text.mid(1) : text;
}

int UsersListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_live;
}

QVariant UsersListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_live) {
        return {};
    }
    return m_slots[static_cast<std::size_t>(slotOfRow(index.row()))].text;
}

QVariant UsersListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section != 0 || orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return catalogue::text(Msg::Users);
}

} // namespace tavlo
