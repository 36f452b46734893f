// tavlo-headless: a developer tool that runs the network side of the client without a
// window. It connects once with the settings file named by --config (never the user's own),
// to the server that file names, prints every event as one line, sends each line typed on
// standard input as it stands, and quits on end of input.
//
// Lines typed before the server welcomed us (or refused the nick) are held and sent then;
// end of input before that ends the tool at once, so a silent server cannot keep it.
//
// Exit status: 0 after end of input (or SIGINT / SIGTERM), 2 when the connection was lost,
// 1 when it could not start.

#include "app/headless_output.h"
#include "irc/connection_worker.h"
#include "irc/event_queue.h"
#include "irc/irc_commands.h"
#include "irc/irc_parser.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "settings/traffic_store.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

namespace tavlo {
namespace {

constexpr int ExitQuit = 0;
constexpr int ExitFailure = 1;
constexpr int ExitConnectionLost = 2;
/// How long a QUIT may take to end the connection before it is closed from this side.
constexpr std::chrono::milliseconds QuitGrace{3000};
constexpr std::chrono::milliseconds PollSlice{50};
/// A turn that handled this many events was part of a flood or a burst...
constexpr int BusyTurnEvents = 16;
/// ...so the next turn lets events gather this long first. Under a flood the queue runs
/// empty every few dozen events, and each wake is a context switch on both threads.
constexpr std::chrono::microseconds GatherTime{1000};

timespec asTimespec(std::chrono::nanoseconds duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

struct Options {
    QString configFile; ///< never empty: the user's own file is never used
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--config" && i + 1 < argc) {
            options.configFile = QFile::decodeName(argv[++i]);
        } else if (arg.rfind("--config=", 0) == 0) {
            options.configFile = QFile::decodeName(argv[i] + 9);
        } else {
            return std::nullopt;
        }
    }
    // The user's own file would, on a first run, hold the built-in public servers.
    if (options.configFile.isEmpty()) {
        return std::nullopt;
    }
    return options;
}

/// The host the file names for its active entry, read without filling in anything; empty
/// when it names none. The load would otherwise fall back to a built-in public server for
/// a missing, empty or unreadable value.
QString namedServer(const RegistryKey& key, QString* valueName)
{
    std::uint32_t active = key.peekDword(u"aserv").value_or(0);
    if (active >= static_cast<std::uint32_t>(ServerCount)) {
        active = 0; // as the load corrects it
    }
    *valueName = QStringLiteral("Server") + QString::number(active);
    return key.peekString(*valueName).value_or(QString()).trimmed();
}

/// Cuts standard input into lines; a CR before the LF is dropped.
class InputLines {
public:
    /// Reads what is there; false at end of input.
    template <typename Send> bool readAvailable(Send&& send)
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0) {
            return errno == EINTR || errno == EAGAIN;
        }
        if (n == 0) {
            if (!pending_.isEmpty()) {
                send(pending_);
                pending_.clear();
            }
            return false;
        }
        pending_.append(chunk, n);
        qsizetype lf;
        while ((lf = pending_.indexOf('\n')) >= 0) {
            QByteArray line = pending_.left(lf);
            pending_.remove(0, lf + 1);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            if (!line.isEmpty()) {
                send(line);
            }
        }
        return true;
    }

private:
    QByteArray pending_;
};

int run(const Options& options)
{
    // The settings come first: a file that names no server is refused before anything
    // else is set up.
    Settings settings;
    RegistryKey key(options.configFile);
    const QByteArray fileName = QFile::encodeName(options.configFile);
    if (!key.isOpen()) {
        std::fprintf(stderr, "tavlo-headless: cannot open the settings file %s\n",
                     fileName.constData());
        return ExitFailure;
    }
    QString serverValue;
    if (namedServer(key, &serverValue).isEmpty()) {
        // Checked before the load, which would write the built-in servers into the file.
        std::fprintf(stderr, "tavlo-headless: the settings file %s names no server (%s)\n",
                     fileName.constData(), serverValue.toLatin1().constData());
        return ExitFailure;
    }
    SecretStore secrets;
    if (!settings.load(key, secrets)) {
        std::fprintf(stderr, "tavlo-headless: cannot read the settings file %s\n",
                     fileName.constData());
        return ExitFailure;
    }
    const std::uint32_t codePage = settings.activeServer().CodePage;

    // Threads started from here on inherit the mask, so only the signalfd sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalFd < 0 || wakeFd < 0) {
        std::fprintf(stderr, "tavlo-headless: cannot set up signals\n");
        return ExitFailure;
    }

    TrafficCounters counters;
    const TrafficTotals totals = loadTrafficTotals(key);
    counters.sentTotal = totals.sent;
    counters.receivedTotal = totals.received;
    key.close();

    bool lost = false;
    // Lines are sent only once the server has welcomed us (or refused the nick, so a NICK
    // can be typed): before that they would go nowhere (not connected yet) or be refused
    // (not registered). Until then they wait here, in order.
    bool welcomed = false;
    QList<QByteArray> held;
    // Written at the end of each turn of the loop below, so a line shows as soon as the
    // events before it are handled, and a flood costs a write per batch.
    EventPrinter printer(STDOUT_FILENO);
    int handledInTurn = 0;
    EventQueue sink(
        [&](IrcEvent& event) {
            printer.print(event);
            ++handledInTurn;
            if (event.type == IrcEventType::ConnectionLost) {
                lost = true;
            } else if (event.type == IrcEventType::Welcome ||
                       event.type == IrcEventType::NickInUse ||
                       event.type == IrcEventType::NickErroneous ||
                       event.type == IrcEventType::NickCollision) {
                welcomed = true;
            }
        },
        [wakeFd] {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        });

    IrcSession session(counters);
    IrcParser parser(session);
    session.setEventSink(&sink, codePage);
    session.setLineHandler(&parser);
    ConnectionSettingsSlot slot;
    ConnectionWorker worker(session, parser, slot, &sink);
    worker.totalsFile = options.configFile;
    worker.registrationNickPending = &settings.registrationNickPending;
    worker.start();
    slot.store(settings.connectionSettings());
    worker.requestConnection();

    const auto sendLine = [&](const QByteArray& line) {
        sendRaw(session, codepage::fromWide(QString::fromLocal8Bit(line), codePage));
    };
    InputLines input;
    bool inputOpen = true;
    std::optional<std::chrono::steady_clock::time_point> quitDeadline;
    const auto beginQuit = [&] {
        if (quitDeadline) {
            return;
        }
        // The end of this connection is the end of the program, not a loss.
        worker.stopRequested = true;
        // A server that reads nothing more must not hold the quit: the QUIT goes now or not.
        session.setSendTimeout(0);
        sendQuit(session, codepage::fromWide(settings.ByeMsg, codePage));
        quitDeadline = std::chrono::steady_clock::now() + QuitGrace;
    };

    while (!lost) {
        if (quitDeadline &&
            (!session.isConnected() || std::chrono::steady_clock::now() >= *quitDeadline)) {
            break;
        }
        if (welcomed && !held.isEmpty()) {
            for (const QByteArray& line : std::as_const(held)) {
                sendLine(line);
            }
            held.clear();
        }
        const bool gather = handledInTurn >= BusyTurnEvents;
        handledInTurn = 0;
        std::array<pollfd, 3> fds{{{gather ? -1 : wakeFd, POLLIN, 0},
                                   {signalFd, POLLIN, 0},
                                   {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}}};
        const timespec slice = asTimespec(gather ? GatherTime : PollSlice);
        if (::ppoll(fds.data(), fds.size(), &slice, nullptr) < 0 && errno != EINTR) {
            break;
        }
        if (gather || (fds[0].revents & POLLIN)) {
            std::uint64_t count; // none when nothing came while gathering: the read fails then
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
            sink.handlePending();
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            [[maybe_unused]] const ssize_t n = ::read(signalFd, &info, sizeof info);
            beginQuit();
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            inputOpen = input.readAvailable([&](const QByteArray& line) {
                if (welcomed && held.isEmpty()) {
                    sendLine(line);
                } else {
                    held.append(line);
                }
            });
            if (!inputOpen && !welcomed) {
                // Nothing to say goodbye to yet: a QUIT would only wait for the grace time.
                if (!held.isEmpty()) {
                    std::fprintf(stderr,
                                 "tavlo-headless: end of input before the server welcomed us; "
                                 "%lld line(s) not sent\n",
                                 static_cast<long long>(held.size()));
                }
                worker.stopRequested = true;
                break;
            }
            if (!inputOpen) {
                for (const QByteArray& line : std::as_const(held)) {
                    sendLine(line);
                }
                held.clear();
                beginQuit();
            }
        }
        printer.flush();
    }
    printer.flush();

    // Shutdown order: no delivery may block once we stop handling them.
    sink.close();
    worker.requestStop();
    worker.join();
    ::close(wakeFd);
    ::close(signalFd);
    return lost ? ExitConnectionLost : ExitQuit;
}

} // namespace
} // namespace tavlo

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    const auto options = tavlo::parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: tavlo-headless --config FILE\n");
        return tavlo::ExitFailure;
    }
    // The file must be there: loading a missing one would write the built-in settings into
    // it and connect to a built-in server on a public network.
    if (!QFileInfo(options->configFile).isFile()) {
        std::fprintf(stderr, "tavlo-headless: no settings file %s\n",
                     QFile::encodeName(options->configFile).constData());
        return tavlo::ExitFailure;
    }
    return tavlo::run(*options);
}
