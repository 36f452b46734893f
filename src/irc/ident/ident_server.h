#pragma once

// A small identification-protocol (RFC 1413) server: one query per connection, answered
// with the configured system name and user id, on a thread of its own.

#include "irc/irc_event.h"

#include <QString>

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
    /// How long a connected client may stay silent before it is dropped without a reply.
    static constexpr std::chrono::milliseconds DefaultReceiveTimeout{30000};
    /// Bytes read from one query at most.
    static constexpr std::size_t QueryBufferSize = 1024;

    IdentServer(const QString& userId, const QString& systemName, std::uint32_t port,
                EventSink* sink, std::chrono::milliseconds receiveTimeout);
    /// Stops the thread and closes both sockets.
    ~IdentServer();
    IdentServer(const IdentServer&) = delete;
    IdentServer& operator=(const IdentServer&) = delete;

    /// Waits until the server listens or gave up; the bound port, or 0 when it does not
    /// listen (for example when the port is taken or needs privileges). With port 0 the
    /// system picks one.
    std::uint16_t waitUntilListening(std::chrono::milliseconds timeout);

    /// Closes the sockets, so a blocked accept or receive fails, and joins the thread.
    /// Safe to call more than once.
    void stop();

private:
    enum class State { Starting, Listening, Failed };

    void run();
    void answer(int client);
    /// Takes ownership of `fd` as the listening or client socket; false (and `fd` closed)
    /// when a stop was already asked for.
    bool adopt(int& slot, int fd);
    void release(int& slot);
    void setState(State state, std::uint16_t port);

    QString userId_;
    QString systemName_;
    std::uint32_t port_;
    EventSink* sink_;
    std::chrono::milliseconds receiveTimeout_;

    // Guards the two sockets against the stopping thread: it shuts them down, the server
    // thread alone closes them, so a descriptor is never closed while another uses it.
    std::mutex mutex_;
    std::condition_variable stateChanged_;
    int listenSocket_ = -1;
    int clientSocket_ = -1;
    bool stopping_ = false;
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
