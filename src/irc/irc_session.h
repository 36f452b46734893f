#pragma once

// The one connection to one IRC server: name lookup, optional TLS, connect, the receive
// loop with its line splitter, sends, traffic counting and close.

#include "irc/case_mapping.h"
#include "irc/command_line.h"
#include "irc/event_conversion.h"
#include "irc/irc_event.h"
#include "irc/line_splitter.h"
#include "irc/name_lookup.h"
#include "irc/traffic_counters.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

/// What connect() reports.
enum class ConnectResult : int {
    Connected = 0,
    Failed = 1, ///< no event delivered; also at once while a connection is there
    /// A plain connection's server asked for TLS (sts) before anything was registered: the
    /// connection is closed, and the caller connects with TLS to stsUpgradePort().
    UpgradeToTls = 2,
};

/// Why the last TLS handshake failed, as OpenSSL tells it; empty `reason` when it did not.
/// Worker thread only.
struct TlsFailure {
    bool certificateRefused = false; ///< the chain or the host name did not verify
    QByteArray reason;               ///< "certificate has expired", "wrong version number"
    QByteArray subject;              ///< the server certificate's subject, when one came
};

/// Why runReceiveLoop() returned.
enum class ReceiveLoopEnd : int {
    WaitFailed = 0,      ///< waiting for the socket failed (queued mode)
    ConnectionEnded = 1, ///< closed by either side or by an error; also when not connected
};

/// What sendBytes() returns besides a byte count.
namespace SendResult {
inline constexpr int NotConnected = 0;
/// Queued mode: the bytes wait for the worker. A command line is at least CR LF, so a
/// direct-mode count for one is never 1.
inline constexpr int Queued = 1;
/// The connection ended (an error, a time-out, a close while waiting, a stuck queue).
inline constexpr int Failed = -1;
} // namespace SendResult

/// What the command operations return when not connected (nothing was sent): a value no
/// sendBytes() result takes, so a caller tells it from a queued or a failed send.
namespace CommandResult {
inline constexpr int NotConnected = -2;
} // namespace CommandResult
static_assert(CommandResult::NotConnected != SendResult::NotConnected &&
              CommandResult::NotConnected != SendResult::Queued &&
              CommandResult::NotConnected != SendResult::Failed);

/// The SASL login of a connection, as `SASL%i` numbers it.
enum class SaslMechanism : std::uint8_t { None = 0, Plain = 1, External = 2 };

/// What connect() needs. All strings are bytes already converted to the server's code
/// page; an empty one counts as absent.
struct ConnectRequest {
    QByteArray host;
    std::uint16_t port = 6667;
    QByteArray nick;
    QByteArray user;
    QByteArray fullName;
    QByteArray password;
    bool tls = false; ///< queued mode; fixed for the life of the connection
    SaslMechanism sasl = SaslMechanism::None;
    QByteArray saslUser;         ///< PLAIN: the account (also the authorisation identity)
    QByteArray saslPassword;     ///< PLAIN: kept by the session only until the login is over
    bool saslRequired = false;   ///< a failed login ends the connection
    bool saslWithoutTls = false; ///< PLAIN may go on a connection without TLS
    /// A PEM file with the client certificate and its key, for the TLS handshake (local
    /// 8-bit path); empty: none.
    QByteArray clientCertFile;
    /// Set just before the registration's NICK is sent (the settings' transient flag).
    std::atomic<bool>* registrationNickPending = nullptr;
    /// IrcSession::closeGeneration() as the caller read it before deciding to connect: a
    /// close after that reading abandons this attempt, however early it comes. Unset: read
    /// when connect() starts.
    std::optional<std::uint64_t> closeGeneration;
};

class IrcSession {
public:
    /// Receive buffer size (the line splitter's).
    static constexpr std::size_t ReceiveBufferSize = LineSplitter::BufferSize;
    /// Size of one formatted outgoing line, CR LF included: the longest line a server takes.
    static constexpr std::size_t FormatBufferSize = MaxLineBytes;

    explicit IrcSession(TrafficCounters& counters);
    ~IrcSession();
    IrcSession(const IrcSession&) = delete;
    IrcSession& operator=(const IrcSession&) = delete;

    /// Time limit of the name lookup, of the TCP connect (per address) and of the TLS
    /// handshake.
    static constexpr int DefaultConnectTimeoutMs = 30000;
    /// Longest wait of one direct-mode send for the socket to take its bytes.
    static constexpr int DefaultSendTimeoutMs = 30000;
    /// The same for a send from any thread but the receiving one (the window's): the window
    /// must not freeze behind a server that stopped reading, nor behind the worker's send.
    static constexpr int DefaultInteractiveSendTimeoutMs = 2000;
    /// Longest wait for the first answer to the CAP LS that opens the registration.
    static constexpr int DefaultCapAnswerTimeoutMs = 5000;
    /// Queued mode: more output than this waiting for a server that does not read means the
    /// connection is stuck, and it is ended.
    static constexpr std::size_t MaxPendingOutput = 4 * 1024 * 1024;

    /// Where events go (null: nowhere) and the code page the parser converts with. When the
    /// sink is an EventQueue, the receive loop reads ahead and answers PINGs while it is full.
    void setEventSink(EventSink* sink, std::uint32_t codePage);
    void setCodePage(std::uint32_t codePage);
    std::uint32_t codePage() const;
    /// The entry's FallbackCodePage: what a field that is not UTF-8 is read with while the
    /// code page is UTF-8 itself.
    void setFallbackCodePage(std::uint32_t codePage);
    std::uint32_t fallbackCodePage() const;
    /// The converter of incoming fields with the current code page and fallback.
    EventTextDecoder textDecoder() const;
    /// Hands an event to the sink; does nothing without one.
    void deliver(IrcEvent& event);
    /// Notes a channel or nick as the server sent it, so that nameBytes gives these bytes
    /// back where the code page would spell the name otherwise. Worker thread.
    void noteName(QByteArrayView bytes);
    /// The bytes `name` goes to the server in: the bytes it came in (see noteName), else the
    /// code page's spelling. Any thread.
    QByteArray nameBytes(QStringView name) const;

    /// The parser. Set once before the worker starts.
    void setLineHandler(LineHandler* handler);

    /// Changes the lookup, connect and handshake time limit (tests use short ones).
    void setConnectTimeout(int milliseconds);
    /// Changes how long a direct-mode send waits for the socket; 0: a send that cannot go
    /// out at once fails (for a QUIT that must not wait on the network).
    void setSendTimeout(int milliseconds);
    /// Changes the shorter limit of sends from other threads than the receiving one.
    void setInteractiveSendTimeout(int milliseconds);
    /// Changes how long the registration waits for an answer to its CAP LS (tests).
    void setCapAnswerTimeout(int milliseconds);
    /// Changes how many bytes the receive loop reads ahead while the event queue is full
    /// (ReadAhead::DefaultLimit); for the next connection. Tests.
    void setReadAheadLimit(std::size_t bytes);
    /// Replaces the name lookup (tests); null restores systemResolver.
    void setResolver(NameResolver resolver);

    /// Resolves the host (IPv4 and IPv6, each address in turn), connects, does the TLS
    /// handshake in queued mode, delivers Connected, opens the registration with CAP LS 302
    /// and waits for its answer (any line, or the CAP answer time-out), then sends PASS, NICK
    /// and USER.
    /// Worker thread. closeConnection() from another thread abandons it at once, in any
    /// step, the name lookup included (see ConnectRequest::closeGeneration).
    ConnectResult connect(const ConnectRequest& request);
    /// Why the last connect()'s TLS handshake failed; cleared by each connect(). Worker thread.
    const TlsFailure& lastTlsFailure() const;
    /// SendResult::NotConnected when not connected. Queued mode: SendResult::Queued, or
    /// SendResult::Failed when the pending output would pass MaxPendingOutput (the connection
    /// is ended; the worker reports the loss). Direct mode: the bytes sent, or
    /// SendResult::Failed when the socket failed or took nothing for the send time-out (the
    /// connection is closed and ConnectionLost delivered from this thread) or a close came.
    int sendBytes(const char* bytes, std::size_t length);
    /// Formats one line from `format` (each "%s" takes the next argument, every argument cut
    /// at its first CR, LF or NUL), ends it with CR LF and sends it. A line longer than
    /// FormatBufferSize is cut at a character boundary and still ends in CR LF.
    /// Returns what sendBytes returns. Safe from any thread.
    int sendCommand(const char* format, std::initializer_list<QByteArrayView> arguments);
    /// Queued mode only: bytes sent, or -1 when the connection is gone. Worker thread only.
    int flushPending();
    /// Returns when the connection ends. Worker thread only; the only place the socket is
    /// read.
    ReceiveLoopEnd runReceiveLoop();
    /// A PING's answer, for the parser: sends "PONG <text>", unless the receive loop answered
    /// this line already while it read ahead (`text` then points into the line). Worker
    /// thread only.
    void answerPing(QByteArrayView text);
    /// Ends the connection and abandons an attempt in progress. Safe at any time and from any
    /// thread; never waits on the network.
    void closeConnection();
    /// How many closes were asked for so far; see ConnectRequest::closeGeneration.
    std::uint64_t closeGeneration() const;

    bool isConnected() const;
    bool isTls() const;

    /// Own nick as bytes in the server's code page; set by connect and by NICK lines.
    QByteArray ownNick() const;
    /// A null or empty nick leaves the own nick unchanged.
    void setOwnNick(QByteArrayView nick);
    /// "user@host" as the server showed it for the own nick; empty until it did in this
    /// connection (connect empties it).
    QByteArray ownUserHost() const;
    /// An empty user or host leaves it unchanged.
    void setOwnUserHost(QByteArrayView user, QByteArrayView host);
    /// The characters a channel name starts with on this connection's server (its CHANTYPES),
    /// as of the line being handled; DefaultChannelTypes until it said. Safe from any thread.
    QString channelTypes() const;
    /// How the server compares names, as of the last 005 reply handled. Any thread.
    CaseMapping caseMapping() const { return caseMapping_.load(); }
    void setCaseMapping(CaseMapping mapping) { caseMapping_.store(mapping); }
    /// Set by the 005 work, and back to the defaults before every connection attempt.
    void setChannelTypes(QStringView types);

    TrafficCounters& counters();

    /// One CAP reply's parameters after its target (the subcommand first): negotiates and
    /// sends what the reply calls for. Worker thread only (the CAP row's work).
    void takeCapReply(std::span<const std::string_view> params);
    /// An AUTHENTICATE line's parameter (the server's "+" asks for the credentials). Worker
    /// thread only.
    void takeAuthenticate(std::string_view param);
    /// A SASL numeric (900, 902-908) with its parameters after the target. Worker thread only.
    void takeSaslReply(std::string_view numeric, std::span<const std::string_view> params);
    /// A 421 for the CAP LS: the server negotiates nothing, so no login either.
    void takeCapUnknown();
    /// The welcome: a login still waiting for caps that never came has failed.
    void takeWelcome();
    /// The caps granted on this connection, in grant order. Worker thread only.
    const std::vector<std::string>& enabledCaps() const;
    /// Whether `cap` is granted on this connection. Worker thread only.
    bool capEnabled(std::string_view cap) const;
    /// The TLS port a plain connection's sts named (see ConnectResult::UpgradeToTls; named
    /// after the registration went out, it ends the connection); 0 when none. Worker thread
    /// only.
    std::uint16_t stsUpgradePort() const;
    /// Whether this connection's welcome came (the server counts it registered). Worker thread
    /// only.
    bool welcomed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::atomic<CaseMapping> caseMapping_{DefaultCaseMapping};
};

} // namespace tavlo
