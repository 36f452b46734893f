#pragma once

// The session's state, shared by its two halves: the transport (socket, name lookup, TLS,
// the queued output; session_transport.cpp) and the line handling (whose turn it is to send
// a line, what the receive loop hands the splitter, the own nick; irc_session.cpp). Only
// those two files include this.

#include "irc/channel_name.h"
#include "irc/irc_session.h"
#include "irc/line_splitter.h"
#include "irc/name_spellings.h"
#include "platform/unique_fd.h"

#include <openssl/ssl.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavlo {

struct IrcSession::Impl {
    /// How a wait for the socket ended.
    enum class Wait { Ready, TimedOut, Aborted, Failed };

    explicit Impl(TrafficCounters& c) : counters(c) {}

    TrafficCounters& counters;
    std::atomic<EventSink*> sink{nullptr};
    std::atomic<std::uint32_t> codePage{0};
    std::atomic<std::uint32_t> fallbackCodePage{codepage::DefaultFallbackCodePage};
    std::atomic<int> connectTimeoutMs{DefaultConnectTimeoutMs};
    std::atomic<int> sendTimeoutMs{DefaultSendTimeoutMs};
    std::atomic<int> interactiveSendTimeoutMs{DefaultInteractiveSendTimeoutMs};
    /// The thread that connects and receives; its sends get the long limit.
    std::atomic<std::thread::id> receiverThread{};
    NameResolver resolver = systemResolver; // worker thread only
    LineSplitter splitter;                  // worker thread only

    mutable std::mutex nickMutex;
    QByteArray ownNick;
    QByteArray ownUserHost;
    QString channelTypes = DefaultChannelTypes.toString(); // under nickMutex
    /// Names whose bytes differ from their code-page spelling; kept across connections, so
    /// that a rejoin after a reconnect uses them too.
    NameSpellings spellings;

    // The socket and its SSL object are owned by the session and closed exactly once:
    // by the last of the threads using them once a close was asked for. `users` counts
    // threads inside a call on them, so the descriptor number is never reused under one.
    std::mutex stateMutex;
    unique_fd socket;
    int fd = -1; ///< socket.get(), for the calls on it
    SSL* ssl = nullptr;
    int users = 0;
    /// This connection or attempt is to end. Set from closeGeneration at the start of an
    /// attempt, under stateMutex, so a close that came before is never lost.
    std::atomic<bool> closeRequested{false};
    /// Counts closeConnection() calls; written under stateMutex.
    std::atomic<std::uint64_t> closeGeneration{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> tls{false};

    /// Wakes the worker's poll: queued output, or a close from another thread.
    unique_fd wake;
    int wakeFd = -1; ///< wake.get()

    /// Direct mode: one whole line at a time, so two threads' lines never interleave. Not a
    /// plain mutex: a sender waits for its turn only until its own deadline or a close.
    std::mutex lineMutex;
    std::condition_variable lineFree;
    bool lineBusy = false; ///< under lineMutex
    std::mutex pendingMutex;
    QByteArray pendingOutput;

    // Queued-mode worker state (worker thread only).
    std::size_t inFlight = 0; ///< length of an SSL_write that must be repeated
    bool writeWantsWrite = false;
    bool writeWantsRead = false;
    bool readWantsWrite = false;
    bool readAgain = false;
    bool sslBroken = false;
    TlsFailure tlsFailure; ///< the last handshake's, for the window to say why

    bool acquire();
    void release();
    void closeResourcesLocked();
    void markClosed();
    void signalWake();
    void drainWake();
    Wait waitFor(int socket, short events, std::chrono::steady_clock::time_point deadline);
    bool resolve(const QByteArray& host, std::uint16_t port, AddressList& addresses);
    bool connectSocket(const SocketAddress& address, bool& aborted);
    bool claimLine(std::chrono::steady_clock::time_point deadline);
    void releaseLine();
    void wakeLineWaiters();
    bool sendDirect(const char* bytes, std::size_t length,
                    std::chrono::steady_clock::time_point deadline);
    bool queueOutput(const char* bytes, std::size_t length);
    bool handshake(const QByteArray& host);
    /// Records why the handshake on `s` failed (tlsFailure).
    void noteTlsFailure(SSL* s);
    int writePending();
    bool readAvailable();
    ReceiveLoopEnd runDirect();
    ReceiveLoopEnd runQueued();
};

} // namespace tavlo
