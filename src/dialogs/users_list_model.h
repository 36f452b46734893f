#pragma once

// The rows of the users list: the members of one channel, grouped by their highest status
// level of the server's PREFIX (owner, admin, operator, half-operator, voice, highest first),
// then the members without one, each group in the locale's order of the nicks. A rebuild
// sorts them; a join, a leave, a rename or a mode change after it moves one row, found
// through an index and sorted chunks, so that a burst in a big channel never walks the rows.
// Window-free (QtCore's item model); UI thread.

#include <QAbstractListModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QElapsedTimer>
#include <QHash>
#include <QHashFunctions>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tavlo {

/// Longest row text shown, in UTF-16 units.
inline constexpr qsizetype MaxUserRowLength = 254;
/// Levels a status can hold: bit i of a status is the i-th symbol of the server's PREFIX.
inline constexpr int MaxUserLevels = 8;

/// A member as a rebuild gets it.
struct UserEntry {
    QString nick;
    std::uint8_t status = 0; ///< bit i = the i-th status symbol, the highest first
};

/// One status level given or taken by a channel mode change.
struct StatusChange {
    QString nick;
    int level = 0; ///< position of the mode in the server's PREFIX modes
    bool on = false;
    friend bool operator==(const StatusChange&, const StatusChange&) = default;
};

/// The status changes of a mode change such as "+ov-h alice bob carol": `statusModes` are the
/// PREFIX modes, highest first ("qaohv"). The walk stops at the first mode that is no status
/// mode, since what its argument is depends on it; a status mode without a nick ends it too.
std::vector<StatusChange> statusChangesOf(QStringView change, QStringView statusModes);

class UsersListModel final : public QAbstractListModel {
public:
    /// data() of this role is true for a member who is away (the view dims the row).
    static constexpr int AwayRole = Qt::UserRole + 1;

    /// Sorting follows `locale`'s case-sensitive collation with punctuation counted.
    explicit UsersListModel(const QLocale& locale = QLocale::system(), QObject* parent = nullptr);
    ~UsersListModel() override;

    /// How views hear of changes: 0 (the default) row by row as each is made; otherwise once
    /// per batch, at the end of the event-loop turn but at most every `ms`. A view lays out
    /// all its rows for every change it hears of, which a flood in a big channel must not
    /// cost per row. The rows themselves change at once either way.
    void setViewUpdateInterval(int ms);
    /// A batch of changes views have not heard of yet.
    bool viewUpdatePending() const { return m_inBatch; }
    /// Tells views of the pending batch now.
    void flushViewUpdates();

    /// The PREFIX symbols, highest first ("@+" until set); they show in front of the nicks.
    void setStatusSymbols(const QString& symbols);
    QString statusSymbols() const { return m_symbols; }

    /// Replaces every row with `members`, sorted; of nicks equal but for case the first is
    /// kept, and equal keys keep their order.
    void setMembers(std::vector<UserEntry> members);
    /// Puts `nick` in its place among the members without status, unless a row already
    /// names it (ignoring case).
    void addUser(const QString& nick);
    /// Takes out the row of `nick` (ignoring case).
    void removeUser(const QString& nick);
    /// `oldNick` is `newNick` now: its row moves to its new place. When `newNick` is listed
    /// already, the row of `oldNick` goes.
    void renameUser(const QString& oldNick, const QString& newNick);
    /// Gives or takes one status level of `nick`; the row moves when its group changes.
    void setUserLevel(const QString& nick, int level, bool on);

    /// `nick` is away or back (ignoring case); listed or not, it is remembered.
    void setUserAway(const QString& nick, bool away);
    bool isUserAway(const QString& nick) const;
    /// `nick` is logged in to `account` (empty: logged out), listed or not.
    void setUserAccount(const QString& nick, const QString& account);
    /// The account of `nick`; empty when none is known.
    QString userAccount(const QString& nick) const;
    /// The rows from the top, as shown (the highest symbol, then the nick).
    QStringList rows() const;
    /// The row's nick without its symbol; empty for an invalid row.
    QString nickAt(int row) const;
    /// How many members hold one of the levels 0..`level` (the highest first): with the
    /// level of "o", the operators and everyone above them. Without walking the rows.
    int membersAtOrAbove(int level) const;
    /// How many members hold no status level.
    int membersWithoutStatus() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /// The one column's heading, "Users".
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Member {
        QString nick;
        QCollatorSortKey key;
        std::uint8_t status = 0;
        std::uint64_t seq = 0; ///< arrival order: equal keys keep it
    };
    /// Rows in order, cut into chunks of at most 2 * ChunkSize, so that a row goes in or out
    /// with a short move inside one chunk.
    using Chunk = std::vector<Member*>;
    static constexpr std::size_t ChunkSize = 256;
    struct Place {
        std::size_t chunk = 0;
        std::size_t at = 0;
    };

    static int groupOf(std::uint8_t status);
    static bool before(const Member& a, const Member& b);
    static QString keyOf(const QString& nick);
    QString textOf(const Member& member) const;
    /// Where `probe` goes among the rows: the number of rows before it and its place.
    int lowerBound(const Member& probe, Place& place) const;
    int rowOf(Place place) const;
    Place placeOfRow(int row) const;
    void insertAt(Place place, Member* member);
    void eraseAt(Place place);
    /// Moves `member` to where `changed` (its new nick, key and status) belongs.
    void replace(Member* member, Member changed);
    /// Starts a batch when views hear of changes in batches; true when one is open.
    bool batching();

    int m_viewUpdateMs = 0;
    bool m_inBatch = false;
    QTimer m_batchEnd;
    QElapsedTimer m_sinceFlush;
    /// The persistent indexes (a view's selection, current row) when the batch began, and
    /// the member each one showed; null once that member is gone.
    QModelIndexList m_batchIndexes;
    std::vector<const Member*> m_batchMembers;

    QCollator m_collator;
    QSet<QString> m_away;               ///< the away nicks, lower case
    QHash<QString, QString> m_accounts; ///< accounts by nick, lower case
    QString m_symbols = QStringLiteral("@+");
    std::vector<Chunk> m_chunks;
    /// Qt's own string hash, seeded per process: the nicks come from the server.
    struct NickHash {
        std::size_t operator()(const QString& nick) const noexcept
        {
            return qHash(nick, QHashSeed::globalSeed());
        }
    };
    std::unordered_map<QString, std::unique_ptr<Member>, NickHash> m_index; ///< case-folded nick
    int m_count = 0;
    std::uint64_t m_nextSeq = 0;
};

} // namespace tavlo
