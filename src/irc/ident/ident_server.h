#pragma once

// A small identification-protocol (RFC 1413) server: one query per connection, answered
// with the configured system name and user id, on a thread of its own. Several connections
// are served at once, so a client that never speaks holds only its own slot.

#include "irc/irc_event.h"
#include "platform/codepage.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tavlo {

/// The running server. Made by startIdentServer(), ended by stopIdentServer() (or its
/// destructor), both on the worker thread. The server thread touches only this object,
/// its sockets and the event sink.
class IdentServer {
public:
    /// How long a client may take, from its connect, to send its query line.
    static constexpr std::chrono::milliseconds DefaultReceiveTimeout{30000};
    /// Bytes read from one query at most (one is kept for the terminating NUL).
    static constexpr std::size_t QueryBufferSize = 1024;
    /// Connections served at once; one more drops the oldest unanswered one.
    static constexpr std::size_t MaxConnections = 8;

    IdentServer(const QString& userId, const QString& systemName, std::uint32_t port,
                EventSink* sink, std::chrono::milliseconds receiveTimeout);
    /// Stops the thread and closes every socket.
    ~IdentServer();
    IdentServer(const IdentServer&) = delete;
    IdentServer& operator=(const IdentServer&) = delete;

    /// Waits until the server listens or gave up; the bound port, or 0 when it does not
    /// listen (for example when the port is taken or needs privileges). With port 0 the
    /// system picks one.
    std::uint16_t waitUntilListening(std::chrono::milliseconds timeout);

    /// The code page the events' texts are converted with (the IRC connection's); any thread.
    void setEventCodePage(std::uint32_t codePage,
                          std::uint32_t fallback = codepage::DefaultFallbackCodePage)
    {
        codePage_.store(codePage);
        fallback_.store(fallback);
    }

    /// Wakes the server thread, which closes its sockets and ends, and joins it. Safe to
    /// call more than once.
    void stop();

private:
    enum class State { Starting, Listening, Failed };

    void run();
    /// Reports `query` (the bytes as received, NUL-terminated) and answers it on `client`;
    /// the reply line without its line end.
    QByteArray answer(int client, char* query, std::size_t length);
    /// Hands one event with `raw` (converted) to the sink, if there is one.
    void report(IrcEventType type, const char* raw);
    void setState(State state, std::uint16_t port);

    QString userId_;
    QString systemName_;
    std::uint32_t port_;
    EventSink* sink_;
    std::atomic<std::uint32_t> codePage_{0};
    std::atomic<std::uint32_t> fallback_{codepage::DefaultFallbackCodePage};
    std::chrono::milliseconds receiveTimeout_;

    /// Made before the thread starts; stop() writes it, the server thread polls it.
    unique_fd stopEvent_;

    std::mutex mutex_;
    std::condition_variable stateChanged_;
    State state_ = State::Starting;
    std::uint16_t boundPort_ = 0;

    std::thread thread_; // last: started when every other member is ready
};

/// Starts a server for `port`; the caller owns it. Events go to `sink` (may be null).
std::unique_ptr<IdentServer>
startIdentServer(const QString& userId, const QString& systemName, std::uint32_t port,
                 EventSink* sink,
                 std::chrono::milliseconds receiveTimeout = IdentServer::DefaultReceiveTimeout);

/// Stops and frees `server`; does nothing when it is null.
void stopIdentServer(std::unique_ptr<IdentServer>& server);

} // namespace tavlo
