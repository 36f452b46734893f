#pragma once

// A small TCP server on the loopback interface for transport tests, plain or TLS
// (OpenSSL). Every call has a time limit, so a broken client fails a test instead of
// hanging it. Not thread-safe: each object is used by one thread at a time.

#include "irc/irc_event.h"
#include "irc/irc_session.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tavlo::test {

/// One accepted client connection.
class LoopbackPeer {
public:
    LoopbackPeer(int fd, SSL* ssl);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    /// Sends all bytes; false when the client is gone or the time ran out.
    bool send(QByteArrayView bytes, int timeoutMs = 5000);
    /// The next line without its CR LF; nullopt on time-out or end of stream.
    std::optional<QByteArray> readLine(int timeoutMs = 5000);
    /// The answer of a server that knows no CAP to the line that opens every registration:
    /// reads "CAP LS 302" and answers `reply`. False when the first line is another.
    bool answerCapList(QByteArrayView reply = ":srv 421 * CAP :Unknown command\r\n");
    /// Reads until `count` bytes have come (or time-out / end of stream); returns them.
    QByteArray readBytes(std::size_t count, int timeoutMs = 5000);
    /// True when the client closed its side within the time (data before that is kept).
    bool waitForClose(int timeoutMs = 5000);
    /// TLS 1.3 only: sends a KeyUpdate that asks the client to update its keys as well.
    bool requestKeyUpdate();
    /// Closes the connection; the client sees the end of the stream.
    void close();

private:
    /// Appends what arrives within the time; false on time-out or end of stream.
    bool receiveSome(int timeoutMs);

    int m_fd;
    SSL* m_ssl;
    bool m_ended = false;
    QByteArray m_inbox;
};

/// A listening socket on 127.0.0.1 or ::1 at a free port.
class LoopbackServer {
public:
    enum class Family { IPv4, IPv6 };

    /// `receiveBuffer` > 0 shrinks the accepted sockets' receive buffer (SO_RCVBUF).
    explicit LoopbackServer(Family family = Family::IPv4, int backlog = 16, int receiveBuffer = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool isListening() const { return m_fd >= 0; }
    std::uint16_t port() const { return m_port; }

    /// From now on accept() does a TLS handshake with this certificate and key.
    bool useTls(const QString& certFile, const QString& keyFile);

    /// The next client, or null on time-out or a failed TLS handshake.
    std::unique_ptr<LoopbackPeer> accept(int timeoutMs = 5000);

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    int m_receiveBuffer = 0;
    SSL_CTX* m_tls = nullptr;
};

/// A port on 127.0.0.1 that nothing listens on (bound, then released).
std::uint16_t unusedLoopbackPort();

/// Collects the lines a session's splitter hands on; safe to read from another thread.
class LineRecorder : public LineHandler {
public:
    void handleLine(char* line, std::size_t length) override;
    std::vector<QByteArray> lines() const;
    /// Waits until at least `count` lines came; false on time-out.
    bool waitForLines(std::size_t count, int timeoutMs = 5000) const;
    /// False once a line was handed on without its zero byte at line[length].
    bool allTerminated() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<QByteArray> m_lines;
    bool m_terminated = true;
};

/// Collects the types of the events delivered to it; safe from any thread.
class EventRecorder : public EventSink {
public:
    void deliver(IrcEvent& event) override;
    std::vector<IrcEventType> types() const;

private:
    mutable std::mutex m_mutex;
    std::vector<IrcEventType> m_types;
};

} // namespace tavlo::test
