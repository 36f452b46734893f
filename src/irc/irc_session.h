#pragma once

// The one connection to one IRC server: name lookup, optional TLS, connect, the receive
// loop with its line splitter, sends, traffic counting and close.

#include "irc/irc_event.h"
#include "irc/traffic_counters.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tavlo {

/// Receives each complete line the splitter cuts (worker thread only). `line` holds
/// `length` bytes without CR LF and is zero-terminated at line[length]; the handler may
/// modify it in place. It is valid only during the call.
class LineHandler {
public:
    virtual ~LineHandler() = default;
    virtual void handleLine(char* line, std::size_t length) = 0;
};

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
    /// Set just before the registration's NICK is sent (the settings' transient flag).
    std::atomic<bool>* registrationNickPending = nullptr;
};

class IrcSession {
public:
    /// Receive buffer size; at most ReceiveBufferSize - 1 data bytes so a zero always fits.
    static constexpr std::size_t ReceiveBufferSize = 1024;
    /// Size of one formatted outgoing line, CR LF included.
    static constexpr std::size_t FormatBufferSize = 2048;

    explicit IrcSession(TrafficCounters& counters);
    ~IrcSession();
    IrcSession(const IrcSession&) = delete;
    IrcSession& operator=(const IrcSession&) = delete;

    /// Time limit of the TCP connect (per address) and of the TLS handshake.
    static constexpr int DefaultConnectTimeoutMs = 30000;

    /// Where events go (null: nowhere) and the code page the parser converts with.
    void setEventSink(EventSink* sink, std::uint32_t codePage);
    void setCodePage(std::uint32_t codePage);
    std::uint32_t codePage() const;
    /// Hands an event to the sink; does nothing without one.
    void deliver(IrcEvent& event);

    /// The parser. Set once before the worker starts.
    void setLineHandler(LineHandler* handler);

    /// Changes the connect and handshake time limit (tests use short ones).
    void setConnectTimeout(int milliseconds);

    /// 0 on success, 1 on failure (also at once while connected). Resolves the host (IPv4
    /// and IPv6, each address in turn), connects, does the TLS handshake in queued mode, sends
    /// the registration lines and delivers Connected. Worker thread; closeConnection() from
    /// another thread aborts it.
    int connect(const ConnectRequest& request);
    /// 0 when not connected; queued mode 1; direct mode the bytes sent, or -1 after an error.
    int sendBytes(const char* bytes, std::size_t length);
    /// Formats one line from `format` (each "%s" takes the next argument, every argument cut
    /// at its first CR, LF or NUL), ends it with CR LF and sends it. A line longer than
    /// FormatBufferSize is cut at a character boundary and still ends in CR LF.
    /// Returns what sendBytes returns. Safe from any thread.
    int sendCommand(const char* format, std::initializer_list<QByteArrayView> arguments);
    /// Queued mode only: bytes sent, or -1 when the connection is gone. Worker thread only.
    int flushPending();
    /// Returns when the connection ends: 1, or 0 when waiting for the events failed.
    /// Worker thread only; the only place the socket is read.
    int runReceiveLoop();
    /// Safe at any time and from any thread.
    void closeConnection();

    bool isConnected() const;
    bool isTls() const;

    /// Own nick as bytes in the server's code page; set by connect and by NICK lines.
    QByteArray ownNick() const;
    /// A null or empty nick leaves the own nick unchanged.
    void setOwnNick(QByteArrayView nick);

    TrafficCounters& counters();

private:
    struct Impl;
    Impl* d;
};

} // namespace tavlo
