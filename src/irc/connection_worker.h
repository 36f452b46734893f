#pragma once

// The network thread: sleeps until a connection is asked for, then makes one attempt
// (ident, announcement, connect and register, receive loop) and reports its end. It never
// retries by itself; every further attempt is asked for by the UI thread.

#include "irc/ident/ident_server.h"
#include "irc/irc_event.h"
#include "irc/irc_parser.h"
#include "irc/irc_session.h"
#include "platform/manual_reset_event.h"
#include "settings/connection_settings.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tavlo {

/// The worker's state, owned by the application object. The UI thread writes the flags
/// and signals `connectEvent`; the worker thread runs runConnectionWorker() on it.
///
/// Shutdown order: close the event sink, then requestStop() (close the connection, signal
/// `connectEvent`), then join(), which also ends the ident server. The UI thread must not
/// join while the sink can still block a delivery.
class ConnectionWorker {
public:
    /// No connection-manager connection.
    static constexpr int NoConnectionHandle = -1;

    /// `session` must have `parser` as its line handler and its event sink set by the
    /// owner. `settings` holds the copy each attempt reads. Ident events go to `identSink`.
    ConnectionWorker(IrcSession& session, IrcParser& parser, ConnectionSettingsSlot& settings,
                     EventSink* identSink);
    /// Stops and joins the thread if it still runs (the sink should be closed first).
    ~ConnectionWorker();
    ConnectionWorker(const ConnectionWorker&) = delete;
    ConnectionWorker& operator=(const ConnectionWorker&) = delete;

    /// Starts the worker thread (once).
    void start();
    /// UI thread: asks for a connection attempt (the settings slot already holds the copy).
    void requestConnection();
    /// UI thread: the Disconnect command's part here; the end is not reported as a loss.
    void disconnect();
    /// UI thread: asks the thread to end (program exit): stopRequested, close, signal.
    void requestStop();
    /// Waits until the thread has ended. Call after requestStop().
    void join();
    bool isRunning() const { return thread_.joinable(); }

    /// The connection-manager stand-in: Linux needs nothing established, so a request
    /// only hands out a handle and a release forgets it. Safe from any thread.
    void releaseConnectionHandle();

    // Where the traffic totals are stored after each attempt; empty: the settings file.
    QString totalsFile;
    /// The settings' flag the registration sets just before its NICK, or null.
    std::atomic<bool>* registrationNickPending = nullptr;
    /// How long the ident server waits for a silent client.
    std::chrono::milliseconds identReceiveTimeout = IdentServer::DefaultReceiveTimeout;

    // The members the worker shares with the UI thread.
    ManualResetEvent connectEvent;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> userDisconnected{false};
    std::atomic<bool> registered{false};
    /// Worker thread only while the thread runs.
    std::unique_ptr<IdentServer> identServer;
    std::atomic<int> connectionHandle{NoConnectionHandle};

private:
    friend void runConnectionWorker(ConnectionWorker& worker);

    /// One attempt, steps "ident" to "reporting"; false when the thread is to end.
    bool attempt();
    /// After connect()'s UpgradeToTls, or a plain connection that ended for a later sts:
    /// reports it and connects with TLS to the sts port.
    ConnectResult upgradeToTls(ConnectRequest& request);
    void restartIdent(const ConnectionSettings& settings);
    void saveTotals();

    IrcSession& session_;
    IrcParser& parser_;
    ConnectionSettingsSlot& settings_;
    EventSink* identSink_;
    unsigned nextHandle_ = 0;
    std::thread thread_;
};

/// The worker thread's body; returns when the thread is to end.
void runConnectionWorker(ConnectionWorker& worker);

} // namespace tavlo
