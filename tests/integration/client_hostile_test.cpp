// The whole client against a played server that misbehaves: it stops reading, it sends
// junk. The window must stay usable and Quit must end the program at once.

#include "client_process.h"
#include "support/loopback.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ClientFolders;
using test::ClientProcess;
using test::TraceReader;

const std::string Connected = "^System\t\\* Connected to 127\\.0\\.0\\.1\\.$";

QString traceFile(const char* name)
{
    return test::makeTempDir(QStringLiteral("trace")) + QLatin1Char('/') +
           QString::fromLatin1(name);
}

/// Starts the client against `server` and plays the registration up to a marker line.
std::unique_ptr<test::LoopbackPeer> registerClient(test::LoopbackServer& server, TraceReader& lines)
{
    auto peer = server.accept(10000);
    if (!peer || !peer->answerCapList() || !peer->readLine() || !peer->readLine() ||
        !lines.waitFor(Connected, 10s) ||
        !peer->send(":srv 001 tavlotest :Welcome\r\n:srv 999 tavlotest :ready\r\n") ||
        !lines.waitFor("ready", 10s)) {
        return nullptr;
    }
    return peer;
}

TEST(ClientHostile, QuitEndsAtOnceWhenTheServerFloodsPingsAndReadsNothing)
{
    // The network thread blocks in a PONG the server never takes; the QUIT must not wait
    // for that send's time limit.
    test::LoopbackServer server(test::LoopbackServer::Family::IPv4, 16, 4096);
    ASSERT_TRUE(server.isListening());
    const ClientFolders folders = test::makeClientFolders(server.port(), true, QString());
    const QString trace = traceFile("deaf.txt");
    ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    TraceReader lines(trace);
    const auto peer = registerClient(server, lines);
    ASSERT_TRUE(peer) << lines.transcript();
    const QByteArray pings = QByteArray("PING :abcdefghijklmnopqrstuvwxyz\r\n").repeated(2000);
    const auto floodEnd = Clock::now() + 30s;
    while (peer->send(pings, 500) && Clock::now() < floodEnd) {
    }
    ASSERT_LT(Clock::now(), floodEnd) << "the client kept reading";
    const auto start = Clock::now();
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    // At most the one second Quit gives a server to take the QUIT, and some start-up slack.
    EXPECT_LT(Clock::now() - start, 3s);
}

TEST(ClientHostile, CtcpFloodGetsThreeAnswersAndOneLine)
{
    // 10 000 VERSION requests from 10 000 nicks used to get 10 000 NOTICEs back at once,
    // enough for a server to drop the client for its full send queue.
    test::LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    const ClientFolders folders = test::makeClientFolders(server.port(), true, QString());
    const QString trace = traceFile("ctcp.txt");
    ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    TraceReader lines(trace);
    const auto peer = registerClient(server, lines);
    ASSERT_TRUE(peer) << lines.transcript();

    constexpr int Requests = 10000;
    QByteArray flood;
    for (int i = 0; i < Requests; ++i) {
        flood += ":n" + QByteArray::number(i) + "!u@h PRIVMSG tavlotest :\x01VERSION\x01\r\n";
    }
    flood += "PING :flood-done\r\n";
    const auto start = Clock::now();
    ASSERT_TRUE(peer->send(flood, 20000));
    // The answers that come, with the time each came, until the client has read them all
    // (the PING is answered as soon as it is read, maybe before the window answers any).
    std::vector<std::pair<Clock::duration, QByteArray>> answers;
    bool readAll = false;
    while (!readAll || answers.size() < 3) {
        const std::optional<QByteArray> line = peer->readLine(20000);
        ASSERT_TRUE(line.has_value()) << "the client stopped answering";
        if (*line == "PONG flood-done") {
            readAll = true;
            continue;
        }
        if (line->startsWith("NOTICE ")) {
            answers.emplace_back(Clock::now() - start, *line);
        }
    }
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& [at, line] : answers) {
        EXPECT_TRUE(line.contains(" :\x01VERSION ")) << line.constData();
        EXPECT_LT(at, 10s);
    }
    // The burst ends after 10 quiet seconds, with one line for what it dropped.
    EXPECT_TRUE(lines.waitFor("^System\tIgnored 9997 CTCP requests$", 20s)) << lines.transcript();
    // Nothing more was answered meanwhile, and the connection is still there.
    ASSERT_TRUE(peer->send("PING :after\r\n"));
    for (;;) {
        const std::optional<QByteArray> line = peer->readLine(5000);
        ASSERT_TRUE(line.has_value());
        EXPECT_FALSE(line->startsWith("NOTICE ")) << line->constData();
        if (*line == "PONG after") {
            break;
        }
    }
    EXPECT_GE(Clock::now() - start, 10s);
    // A new request after the quiet spell gets its answer again.
    ASSERT_TRUE(peer->send(":late!u@h PRIVMSG tavlotest :\x01VERSION\x01\r\n"));
    const std::optional<QByteArray> late = peer->readLine(5000);
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(late->startsWith("NOTICE late :\x01VERSION ")) << late->constData();
    EXPECT_TRUE(client.running());
}

TEST(ClientHostile, ServerCannotCloseTheSystemTabNorWriteIntoIt)
{
    // A PART of "System" used to close the system tab, after which every notice, MOTD and
    // "lost" line went nowhere for the session.
    test::LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    const ClientFolders folders = test::makeClientFolders(server.port(), true, QString());
    const QString trace = traceFile("system.txt");
    ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    TraceReader lines(trace);
    const auto peer = registerClient(server, lines);
    ASSERT_TRUE(peer) << lines.transcript();
    ASSERT_TRUE(peer->send(":tavlotest!u@h PART System\r\n"
                           ":tavlotest!u@h PART system :bye\r\n"
                           ":probe!u@h PART System\r\n"
                           ":srv 442 tavlotest System :You're not on that channel\r\n"
                           ":srv NOTICE tavlotest :still-here\r\n"));
    EXPECT_TRUE(lines.waitFor("^System\t.*still-here", 10s)) << lines.transcript();

    // Private messages from nicks spelled like the system tab go to a query tab of their
    // own, and what the user types there goes back to that nick.
    ASSERT_TRUE(peer->send(":System!u@h PRIVMSG tavlotest :first\r\n"
                           ":system!u@h PRIVMSG tavlotest :second\r\n"
                           ":SYSTEM!u@h PRIVMSG tavlotest :third\r\n"
                           ":srv NOTICE tavlotest :after-queries\r\n"));
    EXPECT_TRUE(lines.waitFor("^System \\(query\\)\t.*Now talking with System", 10s))
        << lines.transcript();
    for (const char* text : {"first", "second", "third"}) {
        EXPECT_TRUE(lines.waitFor(std::string("^System \\(query\\)\t.*") + text, 10s))
            << text << "\n"
            << lines.transcript();
    }
    EXPECT_TRUE(lines.waitFor("^System\t.*after-queries", 10s)) << lines.transcript();
    for (const std::string& record : lines.records()) {
        EXPECT_FALSE(record.rfind("System\t", 0) == 0 &&
                     (record.find("first") != std::string::npos ||
                      record.find("second") != std::string::npos ||
                      record.find("third") != std::string::npos))
            << record;
    }
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
}

/// Counts the times a file in `folder` named `name` is replaced or written and closed.
class FileWrites {
public:
    FileWrites(const QString& folder, QByteArray name) : name_(std::move(name))
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                            IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileWrites() { ::close(fd_); }
    int take()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        int count = 0;
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && name_ == event->name) {
                    ++count;
                }
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_ = -1;
    QByteArray name_;
};

TEST(ClientHostile, RenameBurstSavesTheSettingsOnceAndOnlyRealNicks)
{
    // 2000 renames by the server used to save the settings 2000 times on the UI thread, and
    // "NICK :two words" was saved and sent as "NICK two words" at the next start.
    test::LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    const ClientFolders folders = test::makeClientFolders(server.port(), true, QString());
    const QString trace = traceFile("renames.txt");
    ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    TraceReader lines(trace);
    const auto peer = registerClient(server, lines);
    ASSERT_TRUE(peer) << lines.transcript();
    const QString configFolder = folders.config + QStringLiteral("/Tavlo");
    FileWrites writes(configFolder, "Tavlo.conf");

    QByteArray burst = ":srv 005 tavlotest NICKLEN=16 :are supported\r\n";
    QByteArray nick = "tavlotest";
    for (int i = 0; i < 2000; ++i) {
        const QByteArray next = "n" + QByteArray::number(i);
        burst += ":" + nick + "!u@h NICK :" + next + "\r\n";
        nick = next;
    }
    burst += "PING :renamed\r\n";
    ASSERT_TRUE(peer->send(burst, 20000));
    for (std::optional<QByteArray> line; (line = peer->readLine(20000)) != "PONG renamed";) {
        ASSERT_TRUE(line.has_value());
    }
    ASSERT_TRUE(lines.waitFor("changed name to n1999", 10s)) << lines.transcript();
    std::this_thread::sleep_for(1500ms); // the save waits a second
    const int burstWrites = writes.take();
    // One save for however many renames come within a second (a save is a write or two of
    // the file); the burst takes a second or two, more under a sanitizer.
    EXPECT_GE(burstWrites, 1);
    EXPECT_LE(burstWrites, 20) << "close to a save per rename";
    std::printf("2000 renames: %d writes of the settings file\n", burstWrites);
    auto storedNick = [&] {
        return QSettings(configFolder + QStringLiteral("/Tavlo.conf"), QSettings::IniFormat)
            .value(QStringLiteral("Nick"))
            .toString();
    };
    EXPECT_EQ(storedNick(), QStringLiteral("n1999"));

    // Renames to what is no nick are not kept; a rename to the same nick saves nothing.
    ASSERT_TRUE(peer->send(":n1999!u@h NICK :two words\r\n"
                           ":n1999!u@h NICK ::evil\r\n"
                           ":n1999!u@h NICK :seventeen_chars_x\r\n"
                           ":n1999!u@h NICK :n1999\r\n"
                           "PING :odd\r\n"));
    for (std::optional<QByteArray> line; (line = peer->readLine(10000)) != "PONG odd";) {
        ASSERT_TRUE(line.has_value());
    }
    ASSERT_TRUE(lines.waitFor("changed name to n1999", 10s)) << lines.transcript();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(writes.take(), 0);
    EXPECT_EQ(storedNick(), QStringLiteral("n1999"));
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    EXPECT_EQ(storedNick(), QStringLiteral("n1999"));
}

} // namespace
} // namespace tavlo
