#pragma once

// The client as the user starts it: the `tavlo` program on the offscreen platform with a
// settings folder of its own and --trace-lines, read back line by line.

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlo::test {

/// A settings and data folder for one client, with its settings file written.
struct ClientFolders {
    QString config; ///< XDG_CONFIG_HOME
    QString data;   ///< XDG_DATA_HOME
};

/// Makes fresh folders and writes a settings file that connects to 127.0.0.1:`port`.
ClientFolders makeClientFolders(std::uint16_t port, bool autoConnect, const QString& byeMsg,
                                bool tls = false);

class ClientProcess {
public:
    /// Starts `tavlo --trace-lines <traceFile>` (no option when traceFile is empty), with
    /// `arguments` after it.
    ClientProcess(const ClientFolders& folders, const QString& traceFile,
                  const std::vector<std::string>& arguments = {});
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    void signal(int number) const;
    /// The exit status, or -1 when it did not end in time (128 + n for signal n).
    int waitForExit(std::chrono::milliseconds timeout);
    /// True while the process runs.
    bool running();

private:
    pid_t m_pid = -1;
};

/// Reads a trace file as it grows.
class TraceReader {
public:
    explicit TraceReader(QString path) : m_path(std::move(path)) {}
    /// The next record (tab TAB markup) matching `pattern` anywhere, waiting up to `timeout`;
    /// the records before it are consumed.
    std::optional<std::string> waitFor(const std::string& pattern,
                                       std::chrono::milliseconds timeout);
    /// Every record read so far.
    const std::vector<std::string>& records() const { return m_records; }
    /// Reads what is there now.
    void poll();
    std::string transcript() const;

private:
    QString m_path;
    std::size_t m_offset = 0;
    std::string m_partial;
    std::vector<std::string> m_records;
    std::size_t m_next = 0;
};

} // namespace tavlo::test
