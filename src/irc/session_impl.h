#pragma once

// The session's state, shared by its parts: the transport (socket, name lookup, TLS, the
// queued output; session_transport.cpp), the line handling (whose turn it is to send a line,
// what the receive loop hands the splitter, the own nick; irc_session.cpp), the capability
// negotiation (session_caps.cpp) and the read-ahead while the event queue is full
// (session_read_ahead.cpp). Only those files include this.

#include "irc/cap_negotiation.h"
#include "irc/channel_name.h"
#include "irc/event_queue.h"
#include "irc/irc_session.h"
#include "irc/line_splitter.h"
#include "irc/name_spellings.h"
#include "irc/read_ahead.h"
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

// The splitter hands every line to the Impl, which passes it on to the parser: while the
// registration waits for the answer to its CAP LS, it notes the first line that answers.
// While the event queue is full, the receive loop's deliveries wait in the Impl, which reads
// ahead on the socket meanwhile and answers the PINGs it finds (session_read_ahead.cpp).
struct IrcSession::Impl final : LineHandler, RoomWaiter {
    /// How a wait for the socket ended.
    enum class Wait { Ready, TimedOut, Aborted, Failed };

    Impl(TrafficCounters& c, IrcSession& s) : counters(c), self(s) {}

    TrafficCounters& counters;
    IrcSession& self;
    std::atomic<EventSink*> sink{nullptr};
    /// The sink when it is an event queue: the receive loop then waits for its room here.
    std::atomic<EventQueue*> queue{nullptr};
    /// The thread inside runReceiveLoop(), while it is there.
    std::atomic<std::thread::id> loopThread{};
    std::atomic<std::uint32_t> codePage{0};
    std::atomic<std::uint32_t> fallbackCodePage{codepage::DefaultFallbackCodePage};
    std::atomic<int> connectTimeoutMs{DefaultConnectTimeoutMs};
    std::atomic<int> sendTimeoutMs{DefaultSendTimeoutMs};
    std::atomic<int> interactiveSendTimeoutMs{DefaultInteractiveSendTimeoutMs};
    /// The thread that connects and receives; its sends get the long limit.
    std::atomic<std::thread::id> receiverThread{};
    NameResolver resolver = systemResolver; // worker thread only
    LineSplitter splitter{this};            // worker thread only
    LineHandler* lineHandler = nullptr;     // the parser; set before the worker starts
    std::atomic<int> capAnswerTimeoutMs{DefaultCapAnswerTimeoutMs};

    // This connection's capability negotiation (worker thread only; reset by connect()).
    CapNegotiation caps;
    bool awaitingCapAnswer = false; ///< connect() waits for the first answer to CAP LS
    bool capAnswered = false;
    /// A plain connection whose server named an sts port: connect() goes there with TLS, or
    /// once registration went out, the worker does after this connection ends. Every line
    /// after it is passed over.
    std::uint16_t stsUpgradePort = 0;
    /// This connection's SASL login (worker thread only; set by connect()).
    struct SaslLogin {
        enum class Step : std::uint8_t {
            Off,   ///< no login asked for
            Due,   ///< to begin once the caps are negotiated
            Asked, ///< AUTHENTICATE <mechanism> sent
            Sent,  ///< the credentials sent
            Over,  ///< succeeded or failed; CAP END sent
        };
        SaslMechanism mechanism = SaslMechanism::None;
        QByteArray user;
        QByteArray password; ///< wiped once the login is over
        QByteArray account;  ///< from 900
        bool required = false;
        bool withoutTls = false;
        Step step = Step::Off;
    };
    SaslLogin sasl;
    QByteArray clientCertFile;
    QByteArray host;        ///< the host this connection was made to
    std::uint16_t port = 0; ///< and its port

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

    // What the receive loop read ahead while the queue was full (worker thread only; reset
    // by connect()). The splitter takes those bytes before it reads the socket again.
    ReadAhead readAhead;
    bool readingAhead = false; ///< inside waitForRoom()
    /// The stream ended (or broke) while reading ahead: once the bytes before are handed
    /// on, the receive loop ends.
    bool aheadEnded = false;
    std::uint64_t streamFed = 0;        ///< bytes handed to the splitter on this connection
    bool fedEndsLine = true;            ///< the last of them was an LF
    const char* commitBase = nullptr;   ///< the splitter's buffer during the last commit
    const char* commitEnd = nullptr;    ///< the end of the bytes it held then
    std::uint64_t commitBaseStream = 0; ///< the stream place of commitBase

    void handleLine(char* line, std::size_t length) override;
    /// The server stated its sts cap (a whole LS list or a NEW naming it): a plain connection
    /// with a port goes to TLS (true: nothing more is to be done on it); over TLS a duration
    /// is this host's policy.
    bool takeSts(IrcSession& session);
    /// RoomWaiter: a delivery of the receive loop waits for room in the queue; meanwhile the
    /// socket is read ahead (within the limit), its PINGs answered, TLS output written.
    void waitForRoom(EventQueue& queue) override;
    /// Counts bytes read from the socket, and when they came.
    void noteReceived(std::size_t n);
    /// Hands `count` bytes written at the splitter's writePosition() to it, noting their
    /// place in the stream.
    void commitReceived(std::size_t count);
    /// Hands bytes read ahead to the splitter; false when none wait.
    bool feedReadAhead();
    /// Takes `length` bytes read ahead, answering the PINGs among them.
    void takeReadAhead(const char* bytes, std::size_t length);
    /// The PING whose text starts at `text` was answered ahead.
    bool answeredAhead(const char* text);
    /// The caps are negotiated (CAP END is due): the login begins, or fails for what the
    /// server offers or the connection lacks.
    void beginLogin(IrcSession& session);
    /// A failed login: its event, then as endLogin().
    void failLogin(IrcSession& session, LoginFailure why, std::string_view serverText = {});
    /// Ends the login: the outcome's event, then CAP END, or the end of the connection when
    /// a required login failed.
    void endLogin(IrcSession& session, IrcEvent& outcome);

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
    /// Reads and hands on lines until the CAP LS has its answer (capAnswered) or `deadline`;
    /// false when the connection ended or was closed meanwhile.
    bool readUntilCapAnswer(std::chrono::steady_clock::time_point deadline);
    bool readAvailable();
    ReceiveLoopEnd runDirect();
    ReceiveLoopEnd runQueued();
};

} // namespace tavlo
