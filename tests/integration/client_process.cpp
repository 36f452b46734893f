/*
 * Runs the client as a child process and follows its trace file from outside. A folder pair made
 * first becomes the child's environment, so its settings and data stay apart from the user's own.
 * The process id is the state shared by starting, signalling and reaping, and -1 means there is no
 * child to act on. The trace side polls the growing file, cuts it into whole lines and searches
 * them in order, so successive waits follow the order of the trace.
 */
#include "client_process.h"

#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace tavlo::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

ClientFolders makeClientFolders(std::uint16_t port, bool autoConnect, const QString& byeMsg,
                                bool tls)
{
    const QString root = makeTempDir(QStringLiteral("client"));
    ClientFolders folders{root + QStringLiteral("/config"), root + QStringLiteral("/data")};
    QDir().mkpath(folders.config + QStringLiteral("/Tavlo"));
    QDir().mkpath(folders.data + QStringLiteral("/Tavlo"));
    Settings settings;
    settings.Nick = QStringLiteral("tavlotest");
    settings.User = QStringLiteral("tt");
    settings.FullName = QStringLiteral("Tavlo Tester");
    settings.ByeMsg = byeMsg;
    settings.AutoConnect = autoConnect;
    settings.servers[0].Server = QStringLiteral("127.0.0.1");
    settings.servers[0].Port = port;
    settings.servers[0].SSL = tls;
    settings.LogPath = folders.data + QStringLiteral("/Tavlo/Logs");
    // The key and secret paths must match the Tavlo folders created above, which the child reaches
    // through its two XDG variables.
    RegistryKey key(folders.config + QStringLiteral("/Tavlo/Tavlo.conf"));
    SecretStore secrets(folders.data + QStringLiteral("/Tavlo/secret.key"));
    settings.save(key, secrets);
    // Closed before the folders are handed out, because a caller may open the same file again to
    // add values.
    key.close();
    return folders;
}

ClientProcess::ClientProcess(const ClientFolders& folders, const QString& traceFile,
                             const std::vector<std::string>& arguments)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited values are dropped so that each name occurs once, with the value set below.
        // The '=' in the prefix keeps longer names from matching.
        if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + folders.config.toStdString());
    env.push_back("XDG_DATA_HOME=" + folders.data.toStdString());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // Pointers are taken only once env is complete, since a later push_back could move the
    // strings. Both arrays must end with a null pointer.
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const std::string trace = traceFile.toStdString();
    std::vector<char*> argv = {const_cast<char*>(TAVLO_CLIENT)};
    if (!trace.empty()) {
        argv.push_back(const_cast<char*>("--trace-lines"));
        argv.push_back(const_cast<char*>(trace.c_str()));
    }
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, TAVLO_CLIENT, nullptr, nullptr, argv.data(), envp.data()) != 0) {
        m_pid = -1;
    }
}

// A child not yet reaped is killed and waited for, so a test that fails early leaves neither a
// running client nor a zombie.
ClientProcess::~ClientProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void ClientProcess::signal(int number) const
{
    // The guard matters: kill() with -1 would signal every process the user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, number);
    }
}

int ClientProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (m_pid > 0) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Once reaped, the id may be reused by the system, so it is forgotten here. An end by
            // SIGKILL (9) gives 128 + 9 = 137.
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Checked after waitpid, so even a zero timeout looks once. The id is kept on a timeout,
        // so a later call can wait again.
        if (Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

bool ClientProcess::running()
{
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(m_pid, &status, WNOHANG) == 0;
}

void TraceReader::poll()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(static_cast<qint64>(m_offset))) {
        return;
    }
    const QByteArray more = file.readAll();
    m_offset += static_cast<std::size_t>(more.size());
    m_partial.append(more.constData(), static_cast<std::size_t>(more.size()));
    // A line still being written stays in m_partial: after "ab\ncd" the record is "ab", and a
    // following "e\n" completes "cde".
    for (std::size_t lf; (lf = m_partial.find('\n')) != std::string::npos;) {
        m_records.push_back(m_partial.substr(0, lf));
        m_partial.erase(0, lf + 1);
    }
}

std::optional<std::string> TraceReader::waitFor(const std::string& pattern,
                                                std::chrono::milliseconds timeout)
{
    const QRegularExpression expression(QString::fromStdString(pattern));
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        poll();
        // m_next persists between calls, so records added by a separate poll() are still searched
        // here, and one already passed is not matched again.
        while (m_next < m_records.size()) {
            const std::string& record = m_records[m_next++];
            if (expression.match(QString::fromStdString(record)).hasMatch()) {
                return record;
            }
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string TraceReader::transcript() const
{
    std::string all;
    for (const std::string& r : m_records) {
        all += r + '\n';
    }
    return all;
}

} // namespace tavlo::test
