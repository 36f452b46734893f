/*
 * Starts a server as a child process, polls until its loopback ports accept, and ends it again.
 * m_pid is the only state: it is set once all ports have answered and returns to -1 when the child
 * has been reaped. A start that fails after spawning reaps its child as well, so no zombie is left
 * behind.
 */
#include "support/server_process.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto StopTimeout = 5s;
constexpr auto PollInterval = 20ms;

} // namespace

// The connection is closed at once, so a polled server sees a client that comes and goes without
// sending anything.
bool acceptsOnLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool writeReadableFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        return false;
    }
    // QFile buffers writes, so closing puts the bytes on disk before a server is pointed at the
    // file. The chmod then sets 0644 whatever the umask took away.
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), 0644) == 0;
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const std::vector<QByteArray>& argv, const QByteArray& logPath,
                          std::initializer_list<std::uint16_t> ports,
                          std::chrono::milliseconds timeout)
{
    // One object holds one process, so an earlier one is ended before its PID would be
    // overwritten.
    stop();
    if (argv.empty()) {
        return false;
    }
    std::vector<char*> args;
    for (const QByteArray& arg : argv) {
        args.push_back(const_cast<char*>(arg.constData()));
    }
    // The pointers refer to the strings in `argv`, which outlive the spawn call, and the null
    // pointer marks the end of the list.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier attempts in the same log. The dup2 must come after
    // this open, so that standard error follows it into the file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.constData(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report through -1 and errno.
    if (spawned != 0) {
        return false;
    }

    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Checked before the ports, because another process may be accepting on one of them after
        // this child has ended. The call also reaps the child, so nothing is left to kill.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return false;
        }
        bool all = true;
        for (const std::uint16_t port : ports) {
            // Once one port refuses, the rest are not tried in this round. With an empty list
            // `all` stays true, and a child that still runs counts as ready immediately.
            all = all && acceptsOnLoopback(port);
        }
        if (all) {
            m_pid = pid;
            return true;
        }
        std::this_thread::sleep_for(PollInterval);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

void ServerProcess::stop()
{
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + StopTimeout;
    while (Clock::now() < deadline) {
        // Until it is reaped, an ended child keeps its PID, so neither signal can reach an
        // unrelated process. After StopTimeout SIGKILL can't be ignored, which is why the last
        // wait may block.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

} // namespace tavlo::test
