#pragma once

// What the real servers of the integration tests share: a process started by the test with
// its output in a log file, awaited until it accepts on its loopback ports and stopped by its
// PID; and the interface a test talks to whichever server it runs against.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavlo::test {

/// A real IRC server on 127.0.0.1 for a test.
class TestIrcServer {
public:
    virtual ~TestIrcServer() = default;
    /// True when the server accepts connections.
    virtual bool isRunning() const = 0;
    virtual std::uint16_t port() const = 0;
    /// The server's name, as it appears in the prefix of its replies.
    virtual const char* serverName() const = 0;
    /// The server's own log so far (for failure messages).
    virtual std::string log() const = 0;
};

/// True when something accepts a TCP connection on 127.0.0.1:port.
bool acceptsOnLoopback(std::uint16_t port);

/// Writes `bytes` to `path`, readable by everyone (a server may drop to user nobody).
bool writeReadableFile(const QString& path, const QByteArray& bytes);

/// One server process the test started.
class ServerProcess {
public:
    ServerProcess() = default;
    /// Stops the process if it still runs.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /// Starts `argv` (argv[0] is the binary's path) with standard input from /dev/null and
    /// both outputs appended to `logPath`, and waits until every one of `ports` accepts.
    /// False when it could not start, ended meanwhile (most likely on a port taken since the
    /// probe) or did not accept within `timeout`; it is stopped then.
    bool start(const std::vector<QByteArray>& argv, const QByteArray& logPath,
               std::initializer_list<std::uint16_t> ports, std::chrono::milliseconds timeout);
    /// SIGTERM, and SIGKILL when it has not ended a few seconds later.
    void stop();
    bool isRunning() const { return m_pid > 0; }
    /// The process's PID, or -1.
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

} // namespace tavlo::test
