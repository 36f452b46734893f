#include "app/app.h"

// The App's part of who is here: the users list fed from the parser's table, the row changes
// and away and account marks the handlers send it, and the own away mark in the bar.

#include "app/main_window.h"
#include "dialogs/users_list_window.h"
#include "tabs/tab_list.h"

namespace tavlo {

void App::toggleUsersList()
{
    if (m_window->usersList() != nullptr) {
        m_window->closeUsersList();
    } else {
        UsersListWindow* list = m_window->openUsersList([this] {
            // The parser keeps a lost connection's members until the next one starts.
            if (!m_state.connected) {
                return UsersSnapshot();
            }
            // The worker's table runs ahead of the events handled here: hold the worker
            // between two lines and handle what it queued, so the rows are as of the last
            // event handled and the changes still to come apply to them in order.
            const bool consistent = !m_sink.handling();
            if (consistent) {
                m_parser.holdBetweenLines([this] { m_sink.handlePending(); });
                m_sink.handlePending();
            }
            const MembershipTable& table = m_parser.members();
            const QByteArray channel = m_session.nameBytes(m_tabs->currentTabName());
            std::vector<ChannelMember> members;
            table.membersWithStatus(channel.toStdString(), m_session.codePage(), members);
            UsersSnapshot snapshot;
            snapshot.statusModes = QString::fromStdString(table.statusModes());
            snapshot.statusSymbols = QString::fromStdString(table.statusSymbols());
            snapshot.members.reserve(members.size());
            for (ChannelMember& member : members) {
                snapshot.members.push_back({std::move(member.nick), member.status});
            }
            if (consistent) {
                m_parser.releaseLines();
            }
            return snapshot;
        });
        list->setRefreshEnabled(m_tabs->currentTabName() != QStringView(SystemTabName));
        for (const QString& nick : m_awayNicks) {
            list->setUserAway(nick, true);
        }
        for (auto it = m_accounts.cbegin(); it != m_accounts.cend(); ++it) {
            list->setUserAccount(it.key(), it.value());
        }
        list->rebuildNow();
    }
    m_window->focusInput();
}

bool App::usersListOpen()
{
    return m_window && m_window->usersList() != nullptr;
}

void App::addUserToList(const QString& nick)
{
    if (usersListOpen()) {
        m_window->usersList()->addUser(nick);
    }
}

void App::removeUserFromList(const QString& nick)
{
    if (usersListOpen()) {
        m_window->usersList()->removeUser(nick);
    }
}

void App::renameUserInList(const QString& oldNick, const QString& newNick)
{
    if (usersListOpen()) {
        m_window->usersList()->renameUser(oldNick, newNick);
    }
}

void App::changeModesInList(const QString& change)
{
    if (usersListOpen()) {
        m_window->usersList()->changeModes(change);
    }
}

void App::refreshUsersList()
{
    if (usersListOpen()) {
        m_window->usersList()->setRefreshEnabled(m_tabs->currentTabName() !=
                                                 QStringView(SystemTabName));
        m_window->usersList()->scheduleRebuild();
    }
}

void App::setUserAway(const QString& nick, bool away)
{
    // Kept while the list is closed, so that it opens with the away members dimmed.
    if (away) {
        m_awayNicks.insert(nick.toLower());
    } else {
        m_awayNicks.remove(nick.toLower());
    }
    if (usersListOpen()) {
        m_window->usersList()->setUserAway(nick, away);
    }
}

void App::setUserAccount(const QString& nick, const QString& account)
{
    if (account.isEmpty()) {
        m_accounts.remove(nick.toLower());
    } else {
        m_accounts.insert(nick.toLower(), account);
    }
    if (usersListOpen()) {
        m_window->usersList()->setUserAccount(nick, account);
    }
}

void App::renameUserMarks(const QString& oldNick, const QString& newNick)
{
    const QString oldKey = oldNick.toLower();
    const QString newKey = newNick.toLower();
    if (oldKey == newKey) {
        return; // only the letter case changed: the marks are kept by lower case
    }
    const bool away = m_awayNicks.contains(oldKey);
    const QString account = m_accounts.value(oldKey);
    // The new nick's marks are the old nick's, none included.
    setUserAway(oldNick, false);
    setUserAccount(oldNick, QString());
    setUserAway(newNick, away);
    setUserAccount(newNick, account);
}

void App::forgetUserMarks(const QString& nick)
{
    if (!nick.isEmpty()) {
        setUserAway(nick, false);
        setUserAccount(nick, QString());
        return;
    }
    const QSet<QString> away = m_awayNicks;
    for (const QString& key : away) {
        setUserAway(key, false);
    }
    const QList<QString> accounts = m_accounts.keys();
    for (const QString& key : accounts) {
        setUserAccount(key, QString());
    }
}

void App::showOwnAway(bool away)
{
    if (m_window) {
        m_window->setAwayMark(away);
    }
}

} // namespace tavlo
