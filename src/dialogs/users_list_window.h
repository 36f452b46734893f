#pragma once

// The users list beside the chat: one column of the current channel's members under the
// heading "Users". Press-and-hold or the right button on a member opens the actions menu;
// a chosen action goes out as userAction() with the member's nick. The main window lays it
// out along its right edge. Rebuilds asked for within one event-loop turn are done once.
// UI thread only.

#include "dialogs/users_list_model.h"
#include "platform/hold_gesture.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QTreeView;

namespace tavlo {

/// The heading over the rows: "12 users, 2 ops"; "Users" while the list is empty.
QString usersHeading(int users, int ops);

/// What a rebuild reads: the current tab's members (none outside a channel) with the
/// server's PREFIX modes and symbols, highest first, as of the last event handled.
struct UsersSnapshot {
    QString statusModes = QStringLiteral("ov");
    QString statusSymbols = QStringLiteral("@+");
    std::vector<UserEntry> members;
};

class UsersListWindow final : public QWidget {
    Q_OBJECT
public:
    UsersListWindow(std::function<UsersSnapshot()> members, QWidget* parent = nullptr);
    ~UsersListWindow() override;

    /// Rebuilds the rows from `members` at the end of this event-loop turn.
    void scheduleRebuild();
    /// Rebuilds at once.
    void rebuildNow();
    /// A member joined the channel shown: in its place among those without status.
    void addUser(const QString& nick);
    /// A member left the channel shown (or quit).
    void removeUser(const QString& nick);
    /// A member of the channel shown changed nick.
    void renameUser(const QString& oldNick, const QString& newNick);
    /// A mode change of the channel shown, without the channel ("+ov alice bob").
    void changeModes(const QString& change);
    /// `nick` went away or came back: its row is dimmed while away.
    void setUserAway(const QString& nick, bool away);
    /// `nick` logged in to `account` (empty: out): the hold menu names it.
    void setUserAccount(const QString& nick, const QString& account);
    /// The hold menu's first item, naming the selected member's account (hidden without one).
    QAction* accountItem() const { return m_account; }
    /// "Refresh" is grayed in the "System" tab.
    void setRefreshEnabled(bool enabled);

    /// The selected member without its "@" or "+"; empty when no row is selected.
    QString selectedUserNick();
    /// Runs a command of the actions menu as if chosen there.
    void runMenuCommand(int number);
    /// The actions menu (built once).
    QMenu* actionsMenu() const { return m_menu; }
    QTreeView* view() const { return m_view; }
    /// Makes every row at least `height` pixels tall (0: as the font needs).
    void setMinimumRowHeight(int height);
    const UsersListModel& model() const { return m_model; }
    /// The heading as shown.
    QString heading() const;
    /// The width the rows and the heading need, frame and scroll bar included.
    int preferredWidth() const;
    bool rebuildPending() const { return m_rebuildPending; }
    /// A press is waiting to become a hold.
    bool holdPending() const { return m_hold.isPending(); }

Q_SIGNALS:
    /// A user action (a number of menu 107) on a member.
    void userAction(int command, const QString& nick);
    /// "Refresh": ask the server for the names list again.
    void refreshRequested();
    /// "Close".
    void closeRequested();
    /// preferredWidth() changed.
    void preferredWidthChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// A press that moves further than this is a scroll, not a hold.
    static constexpr int HoldSlop = 8;

    void showMenu(QPoint globalPos);

    /// A change of the rows: applied at once, or left to the rebuild that is due, whose
    /// members are as of the last event handled and so hold it already. Applied again on
    /// top of them, a rename whose old nick another member took meanwhile would rename that
    /// member.
    struct Change {
        enum Kind { Add, Remove, Rename, Modes } kind;
        QString first;
        QString second;
    };
    void apply(const Change& change);
    void record(Change change);
    void updateHeading();
    /// Widens the widest row to `nick`'s when that is wider.
    void measureRow(const QString& nick);
    /// The widest row text of `members`, measured on the longest few nicks only.
    void measureRows(const std::vector<UserEntry>& members);

    std::function<UsersSnapshot()> m_members;
    QString m_statusModes = QStringLiteral("ov");
    UsersListModel m_model;
    QTreeView* m_view = nullptr;
    QLabel* m_heading = nullptr;
    int m_widestRow = 0; ///< pixels of the widest row text since the last rebuild
    QMenu* m_menu = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_account = nullptr;
    HoldGesture m_hold{nullptr, HoldSlop};
    bool m_rebuildPending = false;
};

} // namespace tavlo
