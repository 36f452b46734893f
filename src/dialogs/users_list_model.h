#pragma once

// The rows of the users list: the members of one channel with their "@" or "+" as the list
// shows them. A rebuild sorts them; a member who joins meanwhile goes on top and one who
// leaves is taken out, each through an index beside the rows, so that a burst of joins or
// quits in a big channel never walks the rows. Window-free (QtCore's item model); UI thread.

#include <QAbstractListModel>
#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tavlo {

/// Longest row text shown, in UTF-16 units.
inline constexpr qsizetype MaxUserRowLength = 254;

class UsersListModel final : public QAbstractListModel {
public:
    /// Sorting follows `locale`'s case-sensitive collation with punctuation counted.
    explicit UsersListModel(const QLocale& locale = QLocale::system(), QObject* parent = nullptr);

    /// Replaces every row with `members` (each with its prefix), sorted, equal ones kept in
    /// their order.
    void setMembers(QStringList members);
    /// Puts `nick` on top unless a row already names it (ignoring case and prefix).
    void addUser(const QString& nick);
    /// Takes out the row of `nick`, "@nick" or "+nick" (ignoring case).
    void removeUser(const QString& nick);
    /// The rows from the top, as shown.
    QStringList rows() const;
    /// The row's text with one leading "@" or "+" taken off; empty for an invalid row.
    QString nickAt(int row) const;

    /// Orders two members as the list does.
    bool lessThan(const QString& a, const QString& b) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /// The one column's heading, "Users".
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    /// Rows are stored bottom first, so a row put on top is an append and no stored
    /// position moves; a removed row leaves a dead slot until the next rebuild. A Fenwick
    /// tree over the live slots turns a slot into its row and back in O(log n).
    struct Slot {
        QString text;
        bool live = true;
    };

    void resetSlots(std::vector<Slot> slots);
    void fenwickAdd(int slot, int delta);
    /// Live slots among 0..slot.
    int liveUpTo(int slot) const;
    int rowOfSlot(int slot) const;
    int slotOfRow(int row) const;
    static QString keyOf(const QString& text);

    QCollator m_collator;
    std::vector<Slot> m_slots;
    std::vector<int> m_tree; ///< Fenwick tree over m_slots' live flags, 1-based, capacity sized
    int m_live = 0;
    QHash<QString, int> m_index; ///< case-folded nick without prefix -> its slot
};

} // namespace tavlo
