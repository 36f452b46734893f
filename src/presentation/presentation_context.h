#pragma once

// What the event handlers and commands work on, split by role: the print path, the tabs,
// the connection, the main window's timers and menus, the alerts, the users list. Each role
// is an object of its own (the application implements the few that are its window's); tests
// use a real TabList and printer with views of their own, no window. UI thread only.

#include "presentation/label_table.h"
#include "presentation/names_answers.h"
#include "presentation/query_monitor.h"
#include "presentation/reply_routes.h"
#include "presentation/typing_notices.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tavlo {

class CtcpLimiter;
class IgnoreList;
class IrcSession;
class MembershipTable;
class Printer;
class PrivateMessageNotifier;
class SendQueue;
class Settings;
class SoundPlayer;
class TabChannels;
class TabList;

/// The main window's timers, by their numbers.
enum class TimerId : int {
    Reconnect = 434,     ///< one-shot retry after a loss
    SleepGuard = 437,    ///< keeps the device awake
    KeepAlive = 440,     ///< pings a quiet server
    CtcpBurst = 441,     ///< one-shot: a burst of CTCP requests may have ended
    SendQueue = 442,     ///< the send queue's next line may go out
    SendQueueNote = 443, ///< after this turn: say how many lines wait
    TypingExpiry = 444,  ///< one-shot: a typer's notice may be due to go
};

/// Keep-alive check period.
inline constexpr int KeepAlivePeriodMs = 120000;
/// Longest silence that is still answered with a PING; a longer one rebuilds the connection.
inline constexpr std::uint32_t InactivityLimitMs = 240000;
/// Wait between a loss and the next attempt.
inline constexpr int ReconnectDelayMs = 10000;
/// The loss that ends the automatic retries (the fifth in a row).
inline constexpr std::uint32_t GiveUpAttempts = 5;

/// The connection flags of the application. `registered` and `userDisconnected` are shared
/// with the worker thread, which owns them; the rest is UI thread only.
struct ConnectionState {
    ConnectionState(std::atomic<bool>& registeredFlag, std::atomic<bool>& userDisconnectedFlag)
        : registered(registeredFlag), userDisconnected(userDisconnectedFlag)
    {
    }

    bool connected = false;  ///< a Connected event arrived and no loss since
    bool connecting = false; ///< an attempt was asked for and has not ended
    std::uint32_t reconnectAttempts = 0;
    /// The end of the current attempt was counted already. A direct send that fails on the
    /// UI thread reports the loss, and the worker reports the end of the same connection
    /// again; only the first counts. A new attempt clears it.
    bool lossCounted = false;
    /// The caps this connection negotiated, as told after the welcome; none before.
    QStringList capsInUse;
    /// Whether `cap` was negotiated on this connection.
    bool capInUse(QStringView cap) const { return capsInUse.contains(cap); }
    /// The attempt ending now was refused for its certificate: its loss starts no retry,
    /// since a retry would only be refused again; the next try is the user's.
    bool certificateRefused = false;
    /// The server's last ERROR text on this connection: the reason its loss is told with.
    QString lastServerError;
    /// The requests typed lately, so their replies go to the tab they were typed in.
    ReplyRoutes replies;
    /// The names replies of a typed NAMES, until their end.
    NamesAnswers names;
    /// The own lines sent that wait for their echo (or their refusal).
    LabelTable ownLines;
    /// The NICKLEN the server announced, as of the event being handled; 0 when it did not.
    std::size_t serverNickLength = 0;
    /// The same for a login the entry requires that failed: a retry would fail again.
    bool loginRefused = false;
    /// Who is typing where, as their typing tags said.
    TypingNotices typing;
    /// What the server watches for the query tabs (MONITOR) on this connection.
    MonitorState monitor;
    /// The server has the user away (306, or the own AWAY with away-notify) until 305.
    bool ownAway = false;
    std::atomic<bool>& registered;
    std::atomic<bool>& userDisconnected;
};

/// The main window's timers and menus as the connection cycle drives them, and the worker's
/// connect request. The application implements it. UI thread only.
class ConnectionControl {
public:
    virtual ~ConnectionControl() = default;
    /// Starts (or restarts) a timer of the main window.
    virtual void startTimer(TimerId id, int periodMs) = 0;
    virtual void stopTimer(TimerId id) = 0;
    /// Brings the menus' enabled, grayed and checked states up to date.
    virtual void refreshMenuState() = 0;
    /// Hands the worker a fresh copy of the settings and signals `connectEvent`.
    virtual void requestConnection() = 0;
    /// Which CTCP requests get an answer (its burst ends on TimerId::CtcpBurst).
    virtual CtcpLimiter& ctcpLimiter() = 0;
    /// Saves the settings soon, after this event-loop turn: once however often it is asked
    /// meanwhile, and at the latest when the program ends.
    virtual void saveSettingsSoon() = 0;
    /// "/quit": the program's Quit, with `message` as the quit message (empty: the setting's),
    /// once the current event is done.
    virtual void quitProgram(const QString& message) = 0;
    /// The NICKLEN the server announced; 0 when it did not.
    virtual std::size_t serverNickLength() { return 0; }
    /// The bottom bar marks the user away, or no longer.
    virtual void showOwnAway(bool away) { (void)away; }
};

/// The users list window's updates: whether it is open, and its changes, each of which does
/// nothing while it is closed. UI thread only.
class UsersListUpdates {
public:
    virtual ~UsersListUpdates() = default;
    virtual bool usersListOpen() = 0;
    virtual void addUserToList(const QString& nick) = 0;
    virtual void removeUserFromList(const QString& nick) = 0;
    virtual void renameUserInList(const QString& oldNick, const QString& newNick) = 0;
    /// A mode change without its channel ("+ov alice bob").
    virtual void changeModesInList(const QString& change) = 0;
    /// Rebuilds the rows for the current tab.
    virtual void refreshUsersList() = 0;
    /// `nick` went away or came back (away-notify): the list shows it dimmed while away.
    virtual void setUserAway(const QString& nick, bool away) = 0;
    /// `nick` logged in to `account` (account-notify; empty: logged out).
    virtual void setUserAccount(const QString& nick, const QString& account) = 0;
    /// `oldNick` is now `newNick`: its away and account marks go with it, so that no one
    /// who takes the old nick shows them.
    virtual void renameUserMarks(const QString& oldNick, const QString& newNick)
    {
        (void)oldNick;
        (void)newNick;
    }
    /// `nick` left the network (empty: the connection ended, every nick): its away and
    /// account marks are forgotten.
    virtual void forgetUserMarks(const QString& nick) { (void)nick; }
};

/// What a message raises beside its line: the sounds and the private-message notification,
/// which is not shown while the main window is active. UI thread only.
class MessageAlerts {
public:
    virtual ~MessageAlerts() = default;
    virtual SoundPlayer& soundPlayer() = 0;
    virtual PrivateMessageNotifier& notifier() = 0;
    virtual bool mainWindowActive() = 0;
    /// `nick` said something in `channel` (Tab completion offers the latest speakers first).
    virtual void spokeInChannel(const QString& channel, const QString& nick)
    {
        (void)channel;
        (void)nick;
    }
};

/// Runs one of the active server's after-connect lines as if typed in the current tab (the
/// command interpreter's work, which lies above the handlers). UI thread only.
class AfterConnectLines {
public:
    virtual ~AfterConnectLines() = default;
    virtual void runAfterConnectLine(const QString& line) = 0;
};

/// The objects the handlers work with, by their roles. Each is owned elsewhere.
struct PresentationRoles {
    Printer& printer;      ///< the one way a line reaches a tab
    TabList& tabs;         ///< opening, closing and selecting tabs
    TabChannels& channels; ///< the tab list's PART and JOIN requests
    Settings& settings;
    IrcSession& session; ///< the connection: sends and its code page
    ConnectionState& connection;
    const MembershipTable& members; ///< who is in which channel, as the parser keeps it
    ConnectionControl& control;
    MessageAlerts& alerts;
    UsersListUpdates& usersWindow;
    AfterConnectLines& afterConnect;
    IgnoreList& ignores;  ///< whose lines are dropped before any handler sees them
    SendQueue& sendQueue; ///< the flood protection the user's lines go through
};

/// The handlers' and commands' view of the program: its roles, no more. UI thread only.
class PresentationContext {
public:
    explicit PresentationContext(const PresentationRoles& roles) : m_roles(roles) {}

    Printer& printer() const { return m_roles.printer; }
    TabList& tabs() const { return m_roles.tabs; }
    TabChannels& channels() const { return m_roles.channels; }
    Settings& settings() const { return m_roles.settings; }
    IrcSession& session() const { return m_roles.session; }
    ConnectionState& connection() const { return m_roles.connection; }
    /// The worker's table: it runs ahead of the event being handled (the worker queues
    /// events without waiting for them), so a handler reads what its event carries instead.
    /// Good for what may be ahead, such as Tab completion.
    const MembershipTable& members() const { return m_roles.members; }
    ConnectionControl& control() const { return m_roles.control; }
    MessageAlerts& alerts() const { return m_roles.alerts; }
    UsersListUpdates& usersWindow() const { return m_roles.usersWindow; }
    AfterConnectLines& afterConnect() const { return m_roles.afterConnect; }
    IgnoreList& ignores() const { return m_roles.ignores; }
    SendQueue& sendQueue() const { return m_roles.sendQueue; }

private:
    PresentationRoles m_roles;
};

/// True when the users list window is open and shows `channel` (the current tab, its name
/// compared ignoring case, as tabs are found).
bool usersListShows(PresentationContext& context, const QString& channel);

} // namespace tavlo
