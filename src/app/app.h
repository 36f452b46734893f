#pragma once

// The application object: owns the settings, the session and its worker, the tabs, the
// print path, the main window and the timers' logic, and hands the event handlers and
// commands the roles they work with. UI thread only, except the event queue's wake.

#include "app/line_trace.h"
#include "chatview/scroll_arithmetic.h"
#include "input/input_history.h"
#include "input/menu_table.h"
#include "input/tab_completion.h"
#include "input/window_keys.h"
#include "irc/connection_worker.h"
#include "irc/event_queue.h"
#include "irc/ignore_list.h"
#include "irc/irc_parser.h"
#include "irc/irc_session.h"
#include "logging/chat_log.h"
#include "platform/tick.h"
#include "presentation/ctcp_limiter.h"
#include "presentation/presentation_context.h"
#include "presentation/printer.h"
#include "presentation/send_queue.h"
#include "presentation/session_channels.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>

namespace tavlo {

class CanberraSoundPlayer;
class DesktopNotifier;
class MainWindow;
class SleepInhibitor;
enum class PreferencesPageId;

/// Command-line options of the client.
struct AppOptions {
    QString traceLinesFile; ///< --trace-lines FILE; empty: off
    /// The clock of the time stamps and log files; null: the system's. Tests pin it.
    const LocalClock* clock = nullptr;
    /// --test-reconnect-delay MS: the wait before a retry, so that tests of the whole
    /// client see the retries and the give-up in seconds; 0: the normal ReconnectDelayMs.
    int reconnectDelayMs = 0;
};

class App final : public QObject,
                  public MenuCommands,
                  public ConnectionControl,
                  public UsersListUpdates,
                  private MessageAlerts,
                  private AfterConnectLines {
    Q_OBJECT
public:
    explicit App(AppOptions options);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// The creation steps: settings, window, "System" tab, worker. False when the program
    /// cannot start (the trace file cannot be opened).
    bool start();
    /// Brings the window to the front (a second start asked for it).
    void raiseWindow();
    /// The orderly end without a QUIT (the event loop ends with the program).
    void shutdown();

    TabList& tabs() { return *m_tabs; }
    Settings& settings() { return m_settings; }
    IrcSession& session() { return m_session; }
    ConnectionState& connection() { return m_state; }
    /// The one way a line reaches a tab, its log and the trace.
    Printer& printer() { return *m_printer; }

    // ConnectionControl.
    void startTimer(TimerId id, int periodMs) override;
    void stopTimer(TimerId id) override;
    void refreshMenuState() override;
    CtcpLimiter& ctcpLimiter() override { return m_ctcpLimiter; }
    void saveSettingsSoon() override;
    void quitProgram(const QString& message) override;
    std::size_t serverNickLength() override { return m_state.serverNickLength; }
    /// The bottom bar's away mark.
    void showOwnAway(bool away) override;

    // MenuCommands.
    void connect() override;
    void disconnect() override;
    void quit() override;
    void toggleAutoScroll() override;
    void toggleClickToCopy() override;
    void clearCurrentTab() override;
    void closeCurrentTab() override;
    void selectTab(int index) override;
    void recallHistory(int entry) override;
    void insertIntoInput(const QString& text) override;
    void editInput(int command) override;
    void requestTopic() override;
    void toggleUsersList() override;
    void showColourPicker() override;
    void showAbout() override;
    void openQuickHelp() override;
    // UsersListUpdates: the users list window; each update does nothing while it is closed.
    bool usersListOpen() override;
    void addUserToList(const QString& nick) override;
    void removeUserFromList(const QString& nick) override;
    void renameUserInList(const QString& oldNick, const QString& newNick) override;
    void changeModesInList(const QString& change) override;
    /// Rebuilds the rows for the current tab (once, at the end of this event-loop turn).
    void refreshUsersList() override;
    void setUserAway(const QString& nick, bool away) override;
    void setUserAccount(const QString& nick, const QString& account) override;
    void renameUserMarks(const QString& oldNick, const QString& newNick) override;
    void forgetUserMarks(const QString& nick) override;
    /// Runs `line` as if typed in the current tab, leaving the input box alone.
    void runLine(const QString& line);
    /// A user action chosen in the users list.
    void userAction(int command, const QString& nick);
    /// "Refresh" in the users list.
    void requestNames();
    /// The first start's sheet over the window (a first start opens it by itself).
    void showFirstStartSheet();
    /// The current tab is a channel (by the server's channel types).
    bool currentTabIsChannel() const;
    void preferences() override;
    void trafficCounter() override;
    void selectMacros() override;
    void addToMacros() override;

    // What the main window hands on.
    /// Enter in the input box: the line goes into the history and through the interpreter.
    void sendInputLine();
    /// The input box's left (-1) and right (+1) arrows in an empty box.
    void stepTab(int step);
    /// Ctrl+PageUp/PageDown, Ctrl+Tab: `step` tabs on, round from the last to the first.
    void cycleTab(int step);
    /// The input box's scrolling keys: the current view by `command`.
    void scrollCurrentView(ScrollCommand command);
    /// The input box's Up (-1) and Down (1): the current tab's older or newer sent line.
    void recallTabLine(int step);
    /// A key of the window's key table was pressed.
    void windowKey(const WindowKey& key);
    /// Press-and-hold on the input box: the "Edit" menu in its current state.
    void showEditMenu(QPoint globalPos);

    /// A menu item was chosen.
    void menuCommand(int number);
    /// A timer fired.
    void timerFired(TimerId id);
    /// Says under the input box who is typing in the current tab, and times the next to go.
    void showTyping();
    /// A view was scrolled to its end; only the current tab's view clears the mark.
    void viewReachedEnd(const TabView* view);

    /// Holds or releases the idle inhibitor by PreventSuspend (at start and after the
    /// settings change).
    void applySleepPrevention();

    bool autoScroll() const { return m_autoScroll; }
    /// The macros (Macros List, Add to Macros).
    const QStringList& macros() const { return m_macros; }
    /// The main window (null before start()).
    MainWindow* window() const { return m_window.get(); }
    /// True once the orderly end ran.
    bool ended() const { return m_ended; }
    bool clickToCopy() const { return m_clickToCopy; }

protected:
    bool event(QEvent* event) override;

private:
    // ConnectionControl.
    void requestConnection() override;
    // MessageAlerts.
    SoundPlayer& soundPlayer() override;
    PrivateMessageNotifier& notifier() override;
    bool mainWindowActive() override;
    void spokeInChannel(const QString& channel, const QString& nick) override;
    /// What the menus' state rules read, as of now.
    MenuStateInputs menuStateInputs() const;
    /// What Tab completes from in the current tab.
    CompletionSources completionSources() const;
    // AfterConnectLines.
    void runAfterConnectLine(const QString& line) override;

    /// The UI side of the event queue: handles what the producers queued, for a bounded
    /// time, so that painting goes on during a flood.
    void handlePendingEvents();
    /// Posts the wake event unless one is on its way. Any thread.
    void wake();
    /// The Preferences sheet, opened on `firstPage`, and the steps after it closes.
    void openPreferences(PreferencesPageId firstPage);
    /// The chat log folder; a folder the logs are refused in is said in "System".
    void setLogFolder(const QString& folder);

    const AppOptions m_options;
    Settings m_settings;
    QString m_typedQuitMessage; ///< the message of "/quit", over the setting's
    TrafficCounters m_counters;
    IrcSession m_session{m_counters};
    IrcParser m_parser{m_session};
    std::atomic<bool> m_wakePosted{false};
    /// Runs since the first events taken after the loop last painted.
    QElapsedTimer m_slice;
    /// Takes up the queue again, after the paint, once the slice has run out.
    QTimer m_sliceResume;
    EventQueue m_sink;
    ConnectionSettingsSlot m_connectionSlot;
    ConnectionWorker m_worker{m_session, m_parser, m_connectionSlot, &m_sink};
    ConnectionState m_state{m_worker.registered, m_worker.userDisconnected};
    ChatLog m_chatLog;
    CtcpLimiter m_ctcpLimiter;
    IgnoreList m_ignores; ///< read from the settings at start, written back by "/ignore"
    SendQueue m_sendQueue{m_session, &tickCount};
    LineTrace m_trace;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TabList> m_tabs;
    SessionChannels m_channels{m_session};
    std::unique_ptr<Printer> m_printer;
    /// Nicks away by away-notify, lower case (the users list dims them).
    QSet<QString> m_awayNicks;
    /// Accounts by nick (lower case), as account-notify tells them.
    QHash<QString, QString> m_accounts;
    /// The handlers' and commands' roles; made once the tabs exist.
    std::unique_ptr<PresentationContext> m_context;
    std::unique_ptr<SleepInhibitor> m_sleepInhibitor;
    std::unique_ptr<CanberraSoundPlayer> m_soundPlayer;
    std::unique_ptr<DesktopNotifier> m_notifier;
    InputHistory m_history;
    RecentSpeakers m_speakers;
    QStringList m_macros;
    bool m_autoScroll = true;
    bool m_clickToCopy = false;
    bool m_ended = false;
    /// Runs while a save asked for by an event is due.
    QTimer m_saveTimer;
    /// Since the last of those saves.
    QElapsedTimer m_lastSave;
    /// The log folder the user was last told is refused.
    QString m_refusedFolderTold;
};

} // namespace tavlo
