// tavlo-headless: a developer tool that runs the network side of the client without a
// window. It connects once with the stored settings, prints every event as one line, sends
// each line typed on standard input as it stands, and quits on end of input.
//
// Exit status: 0 after end of input (or SIGINT / SIGTERM), 2 when the connection was lost,
// 1 when it could not start.

#include "irc/connection_worker.h"
#include "irc/event_conversion.h"
#include "irc/event_handover.h"
#include "irc/irc_commands.h"
#include "irc/irc_parser.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "settings/traffic_store.h"

#include <QByteArray>
#include <QFileInfo>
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
#include <optional>
#include <string_view>

namespace tavlo {
namespace {

constexpr int ExitQuit = 0;
constexpr int ExitFailure = 1;
constexpr int ExitConnectionLost = 2;
/// How long a QUIT may take to end the connection before it is closed from this side.
constexpr std::chrono::milliseconds QuitGrace{3000};
constexpr int PollSliceMs = 50;

/// The events whose handler converts `raw` itself, because no `message` came with them.
bool handlerConvertsRaw(const IrcEvent& event)
{
    return event.message == nullptr && event.raw != nullptr &&
           (event.type == IrcEventType::StatusText || event.type == IrcEventType::IdentRequest ||
            event.type == IrcEventType::IdentReply);
}

/// ` name="value"` with backslash and quote escaped and control characters as \xNN.
void appendField(QString& out, const char* name, const QString& value)
{
    if (value.isEmpty()) {
        return;
    }
    out += QLatin1Char(' ');
    out += QLatin1String(name);
    out += QLatin1String("=\"");
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QLatin1String("\\x");
            out += QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
}

QString formatEvent(IrcEvent& event, std::uint32_t codePage)
{
    convertEventFields(event, codePage);
    QString line = QString::number(static_cast<int>(event.type)) + QLatin1Char(' ') +
                   QLatin1String(eventTypeName(event.type));
    appendField(line, "nick", event.nick);
    appendField(line, "user", event.user);
    appendField(line, "target", event.target);
    appendField(line, "text", event.text);
    if (handlerConvertsRaw(event)) {
        appendField(line, "raw", codepage::toWide(event.raw, codePage));
    }
    return line;
}

void printLine(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

struct Options {
    QString configFile; ///< empty: the client's own settings file
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--config" && i + 1 < argc) {
            options.configFile = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.rfind("--config=", 0) == 0) {
            options.configFile = QString::fromLocal8Bit(argv[i] + 9);
        } else {
            return std::nullopt;
        }
    }
    return options;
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

    Settings settings;
    RegistryKey key =
        options.configFile.isEmpty() ? RegistryKey() : RegistryKey(options.configFile);
    SecretStore secrets;
    if (!settings.load(key, secrets)) {
        std::fprintf(stderr, "tavlo-headless: cannot read the settings file %s\n",
                     key.filePath().toLocal8Bit().constData());
        return ExitFailure;
    }
    const std::uint32_t codePage = settings.activeServer().CodePage;

    TrafficCounters counters;
    const TrafficTotals totals = loadTrafficTotals(key);
    counters.sentTotal = totals.sent;
    counters.receivedTotal = totals.received;
    key.close();

    bool lost = false;
    // Standard input is read only once the server has welcomed us (or refused the nick, so a
    // NICK can be typed): a piped script's first lines would otherwise go nowhere (not
    // connected yet) or be refused (not registered).
    bool welcomed = false;
    HandOverSink sink(
        [&](IrcEvent& event) {
            printLine(formatEvent(event, codePage));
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

    InputLines input;
    bool inputOpen = true;
    std::optional<std::chrono::steady_clock::time_point> quitDeadline;
    const auto beginQuit = [&] {
        if (quitDeadline) {
            return;
        }
        // The end of this connection is the end of the program, not a loss.
        worker.stopRequested = true;
        sendQuit(session, codepage::fromWide(settings.ByeMsg, codePage));
        quitDeadline = std::chrono::steady_clock::now() + QuitGrace;
    };

    while (!lost) {
        if (quitDeadline &&
            (!session.isConnected() || std::chrono::steady_clock::now() >= *quitDeadline)) {
            break;
        }
        std::array<pollfd, 3> fds{{{wakeFd, POLLIN, 0},
                                   {signalFd, POLLIN, 0},
                                   {inputOpen && welcomed ? STDIN_FILENO : -1, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), PollSliceMs) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
            while (sink.handlePending()) {
            }
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            [[maybe_unused]] const ssize_t n = ::read(signalFd, &info, sizeof info);
            beginQuit();
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            inputOpen = input.readAvailable([&](const QByteArray& line) {
                sendRaw(session, codepage::fromWide(QString::fromLocal8Bit(line), codePage));
            });
            if (!inputOpen) {
                beginQuit();
            }
        }
    }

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
        std::fprintf(stderr, "usage: tavlo-headless [--config FILE]\n");
        return tavlo::ExitFailure;
    }
    // A named file must be there: loading a missing one would write the built-in settings
    // into it and connect to a built-in server on a public network.
    if (!options->configFile.isEmpty() && !QFileInfo(options->configFile).isFile()) {
        std::fprintf(stderr, "tavlo-headless: no settings file %s\n",
                     options->configFile.toLocal8Bit().constData());
        return tavlo::ExitFailure;
    }
    return tavlo::run(*options);
}
