#pragma once

// What the event handlers work on: the tabs, the settings, the session, the connection
// state and the main window's timers. The application object implements it; tests use a
// real TabList with views of their own, no window. UI thread only.

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tavlo {

class ChatLog;
class CtcpLimiter;
class IrcSession;
class MembershipTable;
class PrivateMessageNotifier;
class Settings;
class SoundPlayer;
class TabList;

/// The main window's timers, by their numbers.
enum class TimerId : int {
    Reconnect = 434,  ///< one-shot retry after a loss
    SleepGuard = 437, ///< keeps the device awake
    KeepAlive = 440,  ///< pings a quiet server
    CtcpBurst = 441,  ///< one-shot: a burst of CTCP requests may have ended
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
    std::atomic<bool>& registered;
    std::atomic<bool>& userDisconnected;
};

/// The handlers' view of the application. UI thread only.
class PresentationContext {
public:
    virtual ~PresentationContext() = default;

    virtual TabList& tabs() = 0;
    virtual Settings& settings() = 0;
    virtual IrcSession& session() = 0;
    virtual ConnectionState& connection() = 0;
    virtual const ChatLog& chatLog() = 0;

    /// Starts (or restarts) a timer of the main window.
    virtual void startTimer(TimerId id, int periodMs) = 0;
    virtual void stopTimer(TimerId id) = 0;
    /// Brings the menus' enabled, grayed and checked states up to date.
    virtual void refreshMenuState() = 0;
    /// Hands the worker a fresh copy of the settings and signals `connectEvent`.
    virtual void requestConnection() = 0;

    /// Who is in which channel, as the parser keeps it; read inside a delivery only.
    virtual const MembershipTable& members() = 0;
    /// The message sounds.
    virtual SoundPlayer& soundPlayer() = 0;
    /// The private-message notification.
    virtual PrivateMessageNotifier& notifier() = 0;
    /// Whether the main window is the active window.
    virtual bool mainWindowActive() = 0;
    /// Which CTCP requests get an answer.
    virtual CtcpLimiter& ctcpLimiter() = 0;
    /// Saves the settings soon, after this event-loop turn: once however often it is asked
    /// meanwhile, and at the latest when the program ends.
    virtual void saveSettingsSoon() = 0;
    /// The NICKLEN the server announced; 0 when it did not.
    virtual std::size_t serverNickLength() { return 0; }

    /// The users list window: whether it is open, and its updates, each of which does
    /// nothing while it is closed. Without a users list window they stay as they are here.
    virtual bool usersListOpen() { return false; }
    virtual void addUserToList(const QString& nick) { (void)nick; }
    virtual void removeUserFromList(const QString& nick) { (void)nick; }
    virtual void renameUserInList(const QString& oldNick, const QString& newNick)
    {
        (void)oldNick;
        (void)newNick;
    }
    /// A mode change without its channel ("+ov alice bob").
    virtual void changeModesInList(const QString& change) { (void)change; }
    virtual void refreshUsersList() {}
};

/// Adds a markup line to "System".
void addSystemLine(PresentationContext& context, const QString& markup);

/// True when the users list window is open and shows `channel` (the current tab, its name
/// compared ignoring case, as tabs are found).
bool usersListShows(PresentationContext& context, const QString& channel);

/// Appends a plain line to the chat log of `tabName` when Logging is on and the tab is not
/// "System" (the system tab is never logged). The tab need not exist; when it does, its own
/// spelling names the file.
void logLine(PresentationContext& context, const QString& tabName, const QString& plainLine);

} // namespace tavlo
