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

class QMenu;
class QTreeView;

namespace tavlo {

class UsersListWindow final : public QWidget {
    Q_OBJECT
public:
    /// `members` gives the current tab's members with prefixes (empty outside a channel).
    UsersListWindow(std::function<QStringList()> members, QWidget* parent = nullptr);
    ~UsersListWindow() override;

    /// Rebuilds the rows from `members` at the end of this event-loop turn.
    void scheduleRebuild();
    /// Rebuilds at once.
    void rebuildNow();
    /// A member joined the channel shown: on top, unless a rebuild is due anyway.
    void addUser(const QString& nick);
    /// A member left the channel shown (or quit).
    void removeUser(const QString& nick);
    /// "Refresh" is grayed in the "System" tab.
    void setRefreshEnabled(bool enabled);

    /// The selected member without its "@" or "+"; empty when no row is selected.
    QString selectedUserNick() const;
    /// Runs a command of the actions menu as if chosen there.
    void runMenuCommand(int number);
    /// The actions menu (built once).
    QMenu* actionsMenu() const { return m_menu; }
    QTreeView* view() const { return m_view; }
    const UsersListModel& model() const { return m_model; }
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// A press that moves further than this is a scroll, not a hold.
    static constexpr int HoldSlop = 8;

    void showMenu(QPoint globalPos);

    std::function<QStringList()> m_members;
    UsersListModel m_model;
    QTreeView* m_view = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_refresh = nullptr;
    HoldGesture m_hold{nullptr, HoldSlop};
    bool m_rebuildPending = false;
};

} // namespace tavlo
