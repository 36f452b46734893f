// tavlo-headless end to end: a real ngircd, a second raw client, and the tool driven through
// its standard input and output.

#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "support/line_client.h"
#include "support/loopback.h"
#include "support/ngircd_server.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Runs the command-line tool as a child process and checks what it prints, what a server or second
// client receives from it, and the status it exits with. Most scenarios follow one path: a
// settings file is written, the tool is started on it, lines are awaited on its output, commands
// go to its input, and the end of input or a signal makes it quit. Output waits consume lines in
// the order printed, so expectations must be written in that order. Refusal scenarios fork the
// tool under a tight descriptor limit instead and read only its standard error.
extern char** environ;

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LineClient;
using test::NgircdServer;

/// One run of the tool with pipes on its standard input and output.
class HeadlessProcess {
public:
    // Spawns the tool at once with `--config` and the given path. When a pipe or the spawn fails,
    // `pid_` stays or becomes -1 and `started()` is false, so tests assert that before anything
    // else.
    explicit HeadlessProcess(const QString& configFile)
    {
        int in[2];
        int out[2];
        // Close-on-exec keeps the test's own pipe ends out of the child. If the tool inherited the
        // write end of its own input, `closeInput()` would never show it an end of file. The
        // copies made by dup2 on descriptors 0 and 1 do not carry the flag and survive the exec.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Held in a variable because `argv` points into it; it has to live until posix_spawn
        // returns.
        const QByteArray config = configFile.toLocal8Bit();
        char* argv[] = {const_cast<char*>(TAVLO_HEADLESS), const_cast<char*>("--config"),
                        const_cast<char*>(config.constData()), nullptr};
        if (::posix_spawn(&pid_, TAVLO_HEADLESS, &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        // The child's ends are then closed on this side. As long as the parent kept `out[1]` open,
        // reading the output could never reach end of file after the tool has gone.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }

    // Kills and reaps a tool that is still running, so a test that fails halfway leaves no process
    // behind. After a successful `waitForExit()` the pid is -1 and the kill is skipped.
    ~HeadlessProcess()
    {
        closeInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    bool started() const { return pid_ > 0; }

    // Sends the bytes as they are; the caller supplies the line ends. The result is ignored
    // because tests judge by what the tool or the server does next.
    void write(const std::string& text)
    {
        [[maybe_unused]] const ssize_t n = ::write(input_, text.data(), text.size());
    }

    // Gives the tool its end of input. Setting the descriptor to -1 makes a second call harmless,
    // which matters because the destructor calls this again.
    void closeInput()
    {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }

    // Needs a running tool: call it after `started()` and before `waitForExit()` has reaped the
    // child, since kill() with a pid of -1 addresses every process the user may signal.
    void signal(int number) { ::kill(pid_, number); }

    /// The next output line matching `pattern` (whole line); earlier lines are passed over.
    std::optional<std::string> waitForLine(const std::string& pattern,
                                           std::chrono::milliseconds timeout = 10s)
    {
        // Anchoring makes the pattern cover the whole line, so "34 Connected" does not match a
        // line that merely contains it. Dots and other special characters in expected text need
        // escaping.
        const QRegularExpression expression(
            QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // `next_` moves past each line looked at, matching or not. Two waits must therefore
            // follow the print order: a line skipped by the first wait cannot be found by the
            // second. Lines already buffered are examined before the deadline is consulted.
            while (next_ < lines_.size()) {
                const std::string& line = lines_[next_++];
                if (expression.match(QString::fromStdString(line)).hasMatch()) {
                    return line;
                }
            }
            // False means the deadline passed, the tool closed its output, or the read failed; the
            // caller sees no difference and gets nullopt.
            if (!readSome(deadline)) {
                return std::nullopt;
            }
        }
    }

    /// Waits for the exit; the status, or -1 when it did not end in time.
    int waitForExit(std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            // Polls without blocking so that the timeout can be honoured; waitpid returns 0 while
            // the child is still running.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is reaped and its number may be reused, so it is forgotten here;
                // otherwise the destructor could kill an unrelated process.
                pid_ = -1;
                // A death by signal is mapped the way shells do it: SIGTERM, 15, gives 143. It
                // cannot be mistaken for the statuses 0, 1 and 2 that the tests expect.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    // Holds what `waitForLine()` has read so far, including the lines it passed over; nothing else
    // reads the output.
    const std::vector<std::string>& lines() const { return lines_; }
    /// Everything printed so far, for failure messages.
    std::string transcript() const
    {
        std::string all;
        for (const std::string& line : lines_) {
            all += line + '\n';
        }
        return all;
    }

private:
    // Does one poll and at most one read, then splits what has arrived into lines. Returns true
    // when bytes came in, even if they completed no line, so the caller has to loop.
    bool readSome(Clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remainder is cut to whole milliseconds, so less than one counts as expired. The
        // check also keeps a negative value away from poll(), which would take it as "wait
        // forever".
        if (left <= 0ms) {
            return false;
        }
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        partial_.append(buffer, static_cast<std::size_t>(n));
        // A read may end anywhere in a line. With "12 Conn" held back and "ectionLost\n34"
        // arriving, "12 ConnectionLost" is stored and "34" stays in `partial_` for the next read.
        for (std::size_t lf; (lf = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, lf));
            partial_.erase(0, lf + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    // Bytes after the last line feed; text that never gets a line feed stays here and does not
    // appear in `lines_`.
    std::string partial_;
    std::vector<std::string> lines_;
    // Index of the first line that no `waitForLine()` call has looked at yet.
    std::size_t next_ = 0;
};

/// A settings file for the tool, written the way the client writes its own.
QString writeConfig(std::uint16_t port, bool ident = false, std::uint16_t identPort = 0)
{
    // Each call makes its own folder, which holds both the settings file and the key file of the
    // secret store.
    const QString folder = test::makeTempDir(QStringLiteral("headless"));
    const QString file = folder + QStringLiteral("/Tavlo.conf");
    Settings settings;
    // The nick, user and goodbye text set here reappear in the patterns below, such as
    // ":headless!~hl@" and "bye now"; change them together.
    settings.Nick = QStringLiteral("headless");
    settings.User = QStringLiteral("hl");
    settings.FullName = QStringLiteral("Headless Tester");
    settings.ByeMsg = QStringLiteral("bye now");
    settings.Identd = ident;
    settings.IDPort = identPort;
    // Entry 0 is the active one, so the host, SSL flag and port are set on `servers[0]`.
    settings.aserv = 0;
    settings.servers[0].Server = QStringLiteral("127.0.0.1");
    settings.servers[0].SSL = false; // the loopback peer speaks plain text
    settings.servers[0].Port = port;
    RegistryKey key(file);
    SecretStore secrets(folder + QStringLiteral("/secret.key"));
    EXPECT_TRUE(settings.save(key, secrets));
    key.close();
    return file;
}

std::string identQuery(std::uint16_t port, const std::string& query)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, query.data(), query.size(), MSG_NOSIGNAL);
        char buffer[256];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// Gives each test a fresh server, as googletest builds a new fixture object per test. A fatal
// failure in SetUp keeps the test body from running. Tools and clients are locals of the body, so
// they are gone before the server is.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.isRunning()) << server_.log(); }
    NgircdServer server_;
};

// Walks through a whole session: connect, join, hear another client, speak, and leave at end of
// input with status 0.
TEST_F(HeadlessTest, TalksInAChannelAndQuitsAtEndOfInput)
{
    HeadlessProcess tool(writeConfig(server_.port()));
    ASSERT_TRUE(tool.started());
    EXPECT_TRUE(tool.waitForLine(R"(35 StatusText text="\* Connecting to 127\.0\.0\.1 \.\.\.")"))
        << tool.transcript();
    EXPECT_TRUE(tool.waitForLine("34 Connected")) << tool.transcript();
    EXPECT_TRUE(
        tool.waitForLine(R"(27 Welcome nick="irc\.tavlo\.test" text="headless :Welcome.*")"));

    tool.write("JOIN #hl\n");
    // The server shows the configured user "hl" as "~hl", its mark for a name not confirmed by
    // ident.
    EXPECT_TRUE(tool.waitForLine(R"(0 Join nick="headless" user="~hl" text=":#hl")"))
        << tool.transcript();
    EXPECT_TRUE(tool.waitForLine(R"(31 NamesEnd nick="irc\.tavlo\.test" text="headless #hl :.*")"))
        << tool.transcript();

    LineClient other;
    ASSERT_TRUE(other.connectPlain(server_.port()));
    ASSERT_TRUE(other.registerAs("rawcli"));
    ASSERT_TRUE(other.send("JOIN #hl"));
    // Waiting for this join means that both are in the channel before the message is sent.
    EXPECT_TRUE(tool.waitForLine(R"(0 Join nick="rawcli" .*)")) << tool.transcript();
    // Quotes, backslashes and control characters come out escaped.
    ASSERT_TRUE(other.send("PRIVMSG #hl :say \"hi\" \\o/ \x01"
                           "ACTION waves\x01"));
    // In the pattern `\\` stands for one printed backslash. So `"hi"` is expected as `\"hi\"`,
    // `\o/` as `\\o/`, and the byte 0x01 as the four characters `\x01`.
    EXPECT_TRUE(tool.waitForLine(R"(2 PrivateMessage nick="rawcli" user="~rawcli" target="#hl" )"
                                 R"(text=":say \\"hi\\" \\\\o/ \\x01ACTION waves\\x01")"))
        << tool.transcript();

    // This line ends in CR LF where the earlier one ended in LF alone; the CR must not become part
    // of the message.
    tool.write("PRIVMSG #hl :from the tool\r\n");
    EXPECT_TRUE(other.waitFor(":headless!~hl@127\\.0\\.0\\.1 PRIVMSG #hl :from the tool"));

    tool.closeInput();
    // The `.*` before the goodbye leaves room for text the server may put in front of it.
    EXPECT_TRUE(other.waitFor(":headless!.* QUIT :.*bye now"));
    EXPECT_EQ(tool.waitForExit(), 0);
    for (const std::string& line : tool.lines()) {
        EXPECT_EQ(line.rfind("12 ConnectionLost", 0), std::string::npos);
    }
}

TEST_F(HeadlessTest, LinesPipedBeforeTheWelcomeAreSentOnceRegistered)
{
    // A script written at once, before the tool has even connected: nothing of it may be
    // lost or reach the server before registration, and it keeps its order.
    HeadlessProcess tool(writeConfig(server_.port()));
    ASSERT_TRUE(tool.started());
    // Order is visible in the result: the topic change is only echoed to the tool if its JOIN has
    // taken effect first.
    tool.write("JOIN #early\nTOPIC #early :set early\n");
    EXPECT_TRUE(tool.waitForLine(R"(0 Join nick="headless" .*text=":#early")"))
        << tool.transcript();
    EXPECT_TRUE(tool.waitForLine(R"(8 Topic nick="headless" .*text="#early :set early")"))
        << tool.transcript();
    tool.closeInput();
    EXPECT_EQ(tool.waitForExit(), 0) << tool.transcript();
}

TEST_F(HeadlessTest, EndOfInputWithHeldLinesSendsThemBeforeTheQuit)
{
    LineClient other;
    ASSERT_TRUE(other.connectPlain(server_.port()));
    ASSERT_TRUE(other.registerAs("listener"));
    // The listener enters the channel before the tool is even started, since a channel message is
    // delivered only to those already in it.
    ASSERT_TRUE(other.send("JOIN #late"));
    HeadlessProcess tool(writeConfig(server_.port()));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.waitForLine("27 Welcome .*")) << tool.transcript();
    // Commands and end of input follow each other without a pause, so the tool may find both at
    // once. The two waits below require the message to arrive ahead of the QUIT.
    tool.write("JOIN #late\nPRIVMSG #late :last words\n");
    tool.closeInput();
    EXPECT_TRUE(other.waitFor(":headless!.* PRIVMSG #late :last words"));
    EXPECT_TRUE(other.waitFor(":headless!.* QUIT :.*bye now"));
    EXPECT_EQ(tool.waitForExit(), 0) << tool.transcript();
}

TEST_F(HeadlessTest, UnclaimedRepliesShowTheirRawText)
{
    HeadlessProcess tool(writeConfig(server_.port()));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.waitForLine("27 Welcome .*")) << tool.transcript();
    // 251 has no callback: the parser's fallback carries the text after the first ":".
    tool.write("LUSERS\n");
    // The field is `raw=` here, where events with a parsed text show `text=`. The number of users
    // is left open.
    EXPECT_TRUE(tool.waitForLine(R"(35 StatusText raw="There are \d+ users.*")"))
        << tool.transcript();
    tool.closeInput();
    EXPECT_EQ(tool.waitForExit(), 0);
}

// Uses no fixture because the server has to disappear in mid-test; the unique_ptr lets `reset()`
// destroy it while the tool is connected. Status 2 tells a lost connection from an ordinary quit,
// which gives 0.
TEST(HeadlessLost, ServerGoingAwayEndsWithConnectionLostAndStatusTwo)
{
    auto server = std::make_unique<NgircdServer>();
    ASSERT_TRUE(server->isRunning()) << server->log();
    HeadlessProcess tool(writeConfig(server->port()));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.waitForLine("27 Welcome .*")) << tool.transcript();
    server.reset();
    EXPECT_TRUE(tool.waitForLine("12 ConnectionLost")) << tool.transcript();
    EXPECT_EQ(tool.waitForExit(), 2);
}

TEST_F(HeadlessTest, TerminationSignalQuitsLikeEndOfInput)
{
    LineClient other;
    ASSERT_TRUE(other.connectPlain(server_.port()));
    ASSERT_TRUE(other.registerAs("watcher"));
    ASSERT_TRUE(other.send("JOIN #watch"));
    HeadlessProcess tool(writeConfig(server_.port()));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.waitForLine("27 Welcome .*")) << tool.transcript();
    tool.write("JOIN #watch\n");
    // The server reports a QUIT to clients that share a channel with the one leaving. The watcher
    // must therefore see the JOIN before the signal is sent, or the goodbye could pass it by.
    ASSERT_TRUE(other.waitFor(":headless!.* JOIN :#watch"));

    // The input pipe stays open here, so the signal alone has to bring about the goodbye and
    // status 0.
    tool.signal(SIGTERM);
    EXPECT_TRUE(other.waitFor(":headless!.* QUIT :.*bye now"));
    EXPECT_EQ(tool.waitForExit(), 0);
}

TEST_F(HeadlessTest, IdentQueriesAndRepliesAreShownWhenIdentIsOn)
{
    // The ident service gets a port picked for this test and written into the settings, so the
    // query below goes to the tool itself.
    const std::uint16_t identPort = test::freeLoopbackPort();
    HeadlessProcess tool(writeConfig(server_.port(), true, identPort));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.waitForLine("27 Welcome .*")) << tool.transcript();
    // The answer repeats the port pair and names "tavlo_user", not the configured user "hl".
    EXPECT_EQ(identQuery(identPort, "6667, 113\r\n"), "6667, 113 : USERID : UNIX : tavlo_user\r\n");
    // The query is printed with its line end escaped as `\x0D\x0A`, while the reply is printed
    // without the CR LF that goes over the wire.
    EXPECT_TRUE(tool.waitForLine(R"(36 IdentRequest raw="6667, 113\\x0D\\x0A")"))
        << tool.transcript();
    EXPECT_TRUE(tool.waitForLine(R"(37 IdentReply raw="6667, 113 : USERID : UNIX : tavlo_user")"))
        << tool.transcript();
    tool.closeInput();
    EXPECT_EQ(tool.waitForExit(), 0);
}

TEST(HeadlessRefused, RefusedConnectionIsReportedAndEndsWithStatusTwo)
{
    // Nothing is started on the chosen port, so the connection attempt is refused. The tool
    // reports this with the same event and status 2 as a connection lost later.
    HeadlessProcess tool(writeConfig(test::freeLoopbackPort()));
    ASSERT_TRUE(tool.started());
    EXPECT_TRUE(tool.waitForLine(R"(35 StatusText text="\* Connecting to 127\.0\.0\.1 \.\.\.")"))
        << tool.transcript();
    EXPECT_TRUE(tool.waitForLine("12 ConnectionLost")) << tool.transcript();
    EXPECT_EQ(tool.waitForExit(), 2);
}

TEST(HeadlessConfig, AMissingSettingsFileIsRefusedBeforeAnythingElse)
{
    // Loading a missing file would fill it with the built-in servers, which are public. The
    // tool runs with four descriptors at most, so that even without the check it could
    // never reach the network: it then fails setting up its signals instead.
    const QString folder = test::makeTempDir(QStringLiteral("headless-missing"));
    const QByteArray missing = (folder + QStringLiteral("/Tavlo.conf")).toLocal8Bit();
    char* argv[] = {const_cast<char*>(TAVLO_HEADLESS), const_cast<char*>("--config"),
                    const_cast<char*>(missing.constData()), nullptr};
    // Close-on-exec drops the original write end at the exec; only the copy on standard error
    // remains in the tool.
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Between fork and exec the child makes system calls only. Exit code 127 marks a failed exec
    // and differs from the refusal's status 1. `_exit` leaves without running the test program's
    // exit handlers or flushing its buffers a second time.
    if (pid == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        // Whatever the test runner left open would count against the limit.
        for (int fd = 3; fd < 1024; ++fd) {
            ::close(fd);
        }
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer runtime reads the process's maps through descriptors of its own to
        // check types; with four it takes every object for a stranger.
        const rlimit few{32, 32};
#else
        // The limit bounds descriptor numbers, so 4 allows 0 to 3: the three standard streams plus
        // one more at a time.
        const rlimit few{4, 4};
#endif
        ::setrlimit(RLIMIT_NOFILE, &few);
        ::execve(TAVLO_HEADLESS, argv, environ);
        ::_exit(127);
    }
    ::close(errors[1]);
    // The parent's write end is closed by now, so the loop ends when the tool exits. Reading comes
    // before waitpid because a child blocked on a full pipe would never exit.
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(errors[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(said.find("no settings file"), std::string::npos) << said;
    // A refusal must also not create the file it was asked for.
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(missing)));
}

/// A TCP server on 127.0.0.1 that accepts connections and never says a word.
class SilentServer {
public:
    // Binds to port 0, which lets the kernel choose a free one, and reads the choice back with
    // getsockname. `port_` stays 0 if any step fails, and the tests check for that.
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentServer() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST(HeadlessSilentServer, EndOfInputBeforeTheWelcomeEndsTheToolAtOnce)
{
    // The connection is made (the kernel completes it from the backlog), but no welcome
    // ever comes: the end of input must still be seen, and end the tool without waiting.
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    HeadlessProcess tool(writeConfig(server.port()));
    ASSERT_TRUE(tool.started());
    // Waiting for the connection first makes sure that the end of input falls between connecting
    // and the welcome.
    ASSERT_TRUE(tool.waitForLine("34 Connected")) << tool.transcript();
    tool.write("JOIN #never\n");
    const auto before = Clock::now();
    tool.closeInput();
    // The wait allows more time than the limit below. A tool that ended after three seconds would
    // pass here with status 0 and fail on the elapsed time, which names the actual cause.
    EXPECT_EQ(tool.waitForExit(5s), 0) << tool.transcript();
    EXPECT_LT(Clock::now() - before, 2s) << "waited for a goodbye nobody would answer";
    for (const std::string& line : tool.lines()) {
        EXPECT_EQ(line.rfind("12 ConnectionLost", 0), std::string::npos);
    }
}

/// Runs the tool with `args` and standard input closed; its exit status and standard error.
/// The tool gets five descriptors at most: enough to read its settings file (and for the
/// sanitizer runtime), but none left for a socket once its signals are set up, so even a
/// refusal that failed could never reach the network.
struct Refusal {
    // Stays -1 when the pipe or the fork failed, so no expected status can match by accident.
    int status = -1;
    std::string said;
};

Refusal runRefused(const std::vector<std::string>& args)
{
    // The pointers lead into the strings of `args`, which the caller keeps alive during the call.
    // The closing null pointer is what execve needs to find the end.
    std::vector<char*> argv{const_cast<char*>(TAVLO_HEADLESS)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    Refusal result;
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        // Standard input becomes /dev/null, so the tool reads an immediate end of file and not the
        // test runner's input.
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        // Also closes the originals of the pipe and of /dev/null; their copies on 0 and 2 are what
        // the tool keeps.
        for (int fd = 3; fd < 1024; ++fd) {
            ::close(fd);
        }
        // Five also leave the sanitizer runtime room for its own type checks.
        const rlimit few{5, 5};
        ::setrlimit(RLIMIT_NOFILE, &few);
        ::execve(TAVLO_HEADLESS, argv.data(), environ);
        ::_exit(127);
    }
    ::close(errors[1]);
    if (pid > 0) {
        char buffer[512];
        for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) {
            result.said.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Same mapping as in `HeadlessProcess::waitForExit()`: a crash shows as 128 plus the
        // signal number and not as a refusal.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(errors[0]);
    return result;
}

TEST(HeadlessConfig, WithoutConfigTheUsersOwnFileIsNeverOpened)
{
    // The test main points XDG_CONFIG_HOME at a folder of this run.
    const QString own =
        QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Tavlo/Tavlo.conf");
    // Must hold beforehand, or the closing check could not show that the tool left the file
    // uncreated.
    ASSERT_FALSE(QFileInfo::exists(own));
    // Covers no argument at all, the option without a value, the option with an empty value, and
    // an unknown option. Each has to end in the usage text and status 1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--config"}, {"--config="}, {"--other"}}) {
        const Refusal refusal = runRefused(args);
        EXPECT_EQ(refusal.status, 1);
        EXPECT_NE(refusal.said.find("usage: tavlo-headless --config FILE"), std::string::npos)
            << refusal.said;
    }
    EXPECT_FALSE(QFileInfo::exists(own)) << "the tool created the user's own settings";
}

TEST(HeadlessConfig, AFileThatNamesNoServerIsRefusedAndLeftAsItWas)
{
    // Each would otherwise be filled in with the built-in public servers and connected to.
    struct Case {
        const char* name;
        QByteArray text;
        const char* value; // the value the refusal names
    };
    // The named value follows the active entry: with `aserv=3` a host in Server0 does not help,
    // and the refusal names Server3. Blanks alone count as no host. The damaged text lacks the
    // closing bracket of its section line.
    const Case cases[] = {
        {"empty", "", "Server0"},
        {"partial, no host", "[General]\nNick=someone\nPort0=6667\n", "Server0"},
        {"empty host", "[General]\nServer0=\n", "Server0"},
        {"blank host", "[General]\nServer0=\"  \"\n", "Server0"},
        {"active entry without a host", "[General]\nServer0=127.0.0.1\naserv=3\n", "Server3"},
        {"damaged", "[General\nServer0=127.0.0.1\nno equals\n", "Server0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = test::makeTempDir(QStringLiteral("headless-partial"));
        const QString file = folder + QStringLiteral("/Tavlo.conf");
        {
            // The inner block closes the file, and so flushes it, before the tool reads it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.text);
        }
        const Refusal refusal = runRefused({"--config", file.toStdString()});
        EXPECT_EQ(refusal.status, 1);
        EXPECT_NE(refusal.said.find(std::string("names no server (") + c.value + ")"),
                  std::string::npos)
            << refusal.said;
        EXPECT_EQ(refusal.said.find("Connecting"), std::string::npos);
        // The file keeps its bytes (a damaged one under the set-aside name).
        const bool damaged = std::string(c.name) == "damaged";
        // A damaged file is looked for under its name plus ".unreadable", where the tool has moved
        // it; the others must still be in place, byte for byte.
        QFile in(damaged ? file + QStringLiteral(".unreadable") : file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), c.text);
        if (damaged) {
            EXPECT_NE(refusal.said.find("could not be read"), std::string::npos) << refusal.said;
        }
    }
}

TEST(HeadlessConfig, AnActiveEntryOtherThanTheFirstIsUsed)
{
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    const QString folder = test::makeTempDir(QStringLiteral("headless-aserv"));
    const QString file = folder + QStringLiteral("/Tavlo.conf");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Only entry 2 is written. The tool must take host and port from the entry `aserv` selects
        // and must not insist on Server0.
        out.write(QByteArray("[General]\naserv=2\nServer2=127.0.0.1\nPort2=") +
                  QByteArray::number(server.port()) + "\n");
    }
    HeadlessProcess tool(file);
    ASSERT_TRUE(tool.started());
    EXPECT_TRUE(tool.waitForLine(R"(35 StatusText text="\* Connecting to 127\.0\.0\.1 \.\.\.")"))
        << tool.transcript();
    EXPECT_TRUE(tool.waitForLine("34 Connected")) << tool.transcript();
    tool.closeInput();
    EXPECT_EQ(tool.waitForExit(), 0) << tool.transcript();
}

/// The texts of the tool's PRIVMSGs to `channel` as `other` receives them, one list per
/// message, the messages separated by the text "--" and ended by "end". Each raw line must
/// fit the line limit and carry no mark of a server-side cut.
std::vector<std::vector<std::string>> receivedMessages(LineClient& other,
                                                       const std::string& channel)
{
    // Starts with one empty list and adds another at each "--", so two separators give three
    // messages. A test text must not produce a piece that is exactly "--" or "end".
    std::vector<std::vector<std::string>> messages(1);
    const std::string head = " PRIVMSG " + channel + " :";
    for (;;) {
        const std::optional<std::string> line =
            other.waitFor("^:headless!\\S+ PRIVMSG " + channel + " :");
        // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
        // and the loop left by hand; the caller then gets the messages collected so far.
        EXPECT_TRUE(line.has_value()) << "a message never came";
        if (!line) {
            break;
        }
        // `waitFor()` hands over the line without its CR LF, so two bytes are added before
        // comparing with the protocol's limit of 512.
        EXPECT_LE(line->size() + 2, 512u) << *line;
        EXPECT_EQ(line->find("[CUT]"), std::string::npos) << *line;
        // Cuts off the sender's prefix, the command and the channel, which leaves the piece of
        // text as the tool sent it.
        const std::string text = line->substr(line->find(head) + head.size());
        if (text == "end") {
            break;
        }
        if (text == "--") {
            messages.emplace_back();
        } else {
            messages.back().push_back(text);
        }
    }
    return messages;
}

// Puts `separator` between pieces: "a" and "b" with a blank give "a b". No separator is added
// while the result is still empty.
std::string joined(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string out;
    for (const std::string& piece : pieces) {
        out += (out.empty() ? "" : separator) + piece;
    }
    return out;
}

/// Joins the tool and a second client to `channel`; the tool's own JOIN has come back, so it
/// knows its user and host as the server shows them.
void joinBoth(HeadlessProcess& tool, LineClient& other, std::uint16_t port,
              const std::string& channel)
{
    ASSERT_TRUE(other.connectPlain(port));
    ASSERT_TRUE(other.registerAs("reader"));
    ASSERT_TRUE(other.send("JOIN " + channel));
    // The reader's own join is confirmed before the tool joins, so it misses none of the tool's
    // channel messages.
    ASSERT_TRUE(other.waitFor(":reader!.* JOIN :" + channel));
    ASSERT_TRUE(tool.waitForLine("27 Welcome .*")) << tool.transcript();
    tool.write("JOIN " + channel + "\n");
    ASSERT_TRUE(tool.waitForLine(R"(0 Join nick="headless" .*)")) << tool.transcript();
}

// Proves that the connection survived the messages before, then ends the tool. Relies on
// `joinBoth()` having registered the second client as "reader", since the probe goes to that nick
// directly.
void expectStillConnectedAndQuit(HeadlessProcess& tool, LineClient& other)
{
    tool.write("PRIVMSG reader :still here\n");
    EXPECT_TRUE(other.waitFor(":headless!\\S+ PRIVMSG reader :still here"));
    tool.closeInput();
    EXPECT_TRUE(other.waitFor(":headless!.* QUIT :.*bye now"));
    EXPECT_EQ(tool.waitForExit(), 0) << tool.transcript();
    for (const std::string& line : tool.lines()) {
        EXPECT_EQ(line.rfind("12 ConnectionLost", 0), std::string::npos) << line;
    }
}

TEST_F(HeadlessTest, LongMessagesArriveWholeInOrderAndTheToolStaysConnected)
{
    HeadlessProcess tool(writeConfig(server_.port()));
    ASSERT_TRUE(tool.started());
    LineClient other;
    joinBoth(tool, other, server_.port(), "#long");

    std::string ascii; // 505 characters in words of five
    for (int i = 0; ascii.size() < 505; ++i) {
        // Each word is "w", three digits and a blank: i = 7 gives 1007, then "007", so "w007 ".
        // After 101 words the text has 505 characters, and its final blank is replaced by "z" so
        // that it does not end in a blank.
        ascii += "w" + std::to_string(1000 + i).substr(1) + " ";
    }
    ascii.resize(505);
    ascii.back() = 'z';
    const QString alphabet = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    QString cyrillic;
    // 300 letters of two bytes each make 600 bytes in UTF-8. A limit counted in characters would
    // wrongly let them through as one line.
    for (int i = 0; i < 300; ++i) {
        cyrillic += alphabet[i % alphabet.size()];
    }
    QString cjk;
    for (int i = 0; i < 2000; ++i) {
        // As 7 and 2000 share no factor, the 2000 characters are all different, running over
        // U+4E00 to U+55CF. A piece lost, repeated or out of place therefore changes the joined
        // text.
        cjk += QChar(0x4E00 + (i * 7) % 2000);
    }
    const std::string cyrillicUtf8 = cyrillic.toStdString();
    const std::string cjkUtf8 = cjk.toStdString();
    tool.write("PRIVMSG #long :" + ascii + "\nPRIVMSG #long :--\nPRIVMSG #long :" + cyrillicUtf8 +
               "\nPRIVMSG #long :--\nPRIVMSG #long :" + cjkUtf8 + "\nPRIVMSG #long :end\n");

    const std::vector<std::vector<std::string>> messages = receivedMessages(other, "#long");
    ASSERT_EQ(messages.size(), 3u) << tool.transcript();
    // Cut at blanks, which the cuts take away; the others cut between characters.
    EXPECT_GE(messages[0].size(), 2u);
    EXPECT_EQ(joined(messages[0], " "), ascii);
    EXPECT_GE(messages[1].size(), 2u);
    EXPECT_EQ(joined(messages[1], ""), cyrillicUtf8);
    // Three bytes each make 6000 bytes. With 471 bytes a line, 157 characters fit, and twelve
    // lines carry only 1884 of the 2000, so at least 13 are needed.
    EXPECT_GE(messages[2].size(), 13u);
    EXPECT_EQ(joined(messages[2], ""), cjkUtf8);

    expectStillConnectedAndQuit(tool, other);
}

TEST_F(HeadlessTest, CyrillicInAnEightBitCodePageArrivesWhole)
{
    const QString file = writeConfig(server_.port());
    {
        RegistryKey key(file);
        // Added to the finished settings file for entry 0, the active one. The block ends the
        // key's life before the tool is started on the file.
        ASSERT_TRUE(key.writeDword(u"CodePage0", 1251));
    }
    HeadlessProcess tool(file);
    ASSERT_TRUE(tool.started());
    LineClient other;
    joinBoth(tool, other, server_.port(), "#cp");

    const QString alphabet =
        QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    QString letters;
    for (int i = 0; i < 600; ++i) {
        letters += alphabet[i % alphabet.size()];
    }
    const QString three = letters.left(300);
    // Typed in the terminal's UTF-8; on the wire one byte a letter.
    tool.write("PRIVMSG #cp :" + three.toStdString() +
               "\nPRIVMSG #cp :--\nPRIVMSG #cp :" + letters.toStdString() + "\nPRIVMSG #cp :end\n");
    const std::vector<std::vector<std::string>> messages = receivedMessages(other, "#cp");
    ASSERT_EQ(messages.size(), 2u) << tool.transcript();
    const QByteArray threeBytes = codepage::fromWide(three, 1251);
    const QByteArray allBytes = codepage::fromWide(letters, 1251);
    // Confirms one byte per letter, which the expected piece counts below depend on.
    ASSERT_EQ(threeBytes.size(), 300);
    // 300 bytes fit in one line. Measured as UTF-8 the same text would be 600 bytes and would be
    // cut in two.
    EXPECT_EQ(messages[0], std::vector<std::string>{threeBytes.toStdString()});
    // Here 473 bytes of text fit in a line, as "#cp" is two shorter than "#long". 600 bytes need
    // two lines, while counting 1200 bytes of UTF-8 would give three.
    EXPECT_EQ(messages[1].size(), 2u);
    EXPECT_EQ(joined(messages[1], ""), allBytes.toStdString());

    expectStillConnectedAndQuit(tool, other);
}

TEST(HeadlessFlood, AFloodArrivesWholeAndInOrderAndALineAfterItShowsPromptly)
{
    // Far more than the queue holds and than one write of the output takes, in one send.
    constexpr int FloodLines = 6000;
    // The test plays the server itself here, so it decides exactly which bytes are sent and when.
    test::LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    HeadlessProcess tool(writeConfig(server.port()));
    ASSERT_TRUE(tool.started());
    const auto peer = server.accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->answerCapList());
    // Reads and drops the registration lines up to USER, with all the work in the loop's
    // condition. It also stops when no line comes. The welcome is sent only after that.
    for (std::optional<QByteArray> line; (line = peer->readLine()) && !line->startsWith("USER");) {
    }
    ASSERT_TRUE(peer->send(":srv 001 headless :Welcome\r\n"));
    ASSERT_TRUE(tool.waitForLine("27 Welcome .*")) << tool.transcript();

    QByteArray flood;
    for (int i = 1; i <= FloodLines; ++i) {
        // The literal is split after `\x02` because a hex escape takes in every hex digit that
        // follows: `\x02bold` would be read as `\x02b` followed by "old".
        flood += ":bob!b@h PRIVMSG #c :line " + QByteArray::number(i) +
                 " \x02"
                 "bold\x02\r\n";
    }
    ASSERT_TRUE(peer->send(flood));
    // Waits for the last line of the flood only; all earlier ones are passed over but remain in
    // `lines()` for the check below.
    ASSERT_TRUE(tool.waitForLine(R"(2 PrivateMessage .* text=":line )" +
                                 std::to_string(FloodLines) + R"( \\x02bold\\x02")"))
        << "lines printed: " << tool.lines().size();
    int expected = 1;
    for (const std::string& line : tool.lines()) {
        if (line.rfind("2 PrivateMessage", 0) != 0) {
            continue;
        }
        // A plain comparison and not a pattern, so `\x02` in the raw string is the four printed
        // characters. The running number exposes a line that is missing, doubled or out of order
        // at the first place it occurs.
        ASSERT_EQ(line, R"(2 PrivateMessage nick="bob" user="b" target="#c" text=":line )" +
                            std::to_string(expected) + R"( \x02bold\x02")");
        ++expected;
    }
    // `expected` is one ahead of the last line seen, so a complete flood leaves it at 6001.
    EXPECT_EQ(expected, FloodLines + 1);

    // The tool let events gather after the flood's busy turns: a lone line still shows.
    const auto sent = Clock::now();
    ASSERT_TRUE(peer->send(":bob!b@h PRIVMSG #c :after\r\n"));
    EXPECT_TRUE(tool.waitForLine(R"(2 PrivateMessage .* text=":after")", 2s)) << tool.transcript();
    // Stricter than the wait above, so a line that shows after 1.5 seconds is found but still
    // fails as late.
    EXPECT_LT(Clock::now() - sent, 1s);
    tool.closeInput();
    EXPECT_TRUE(peer->readLine()) << "the QUIT";
    // Closes the connection after the QUIT, as a server would, and the tool has to end with status
    // 0.
    peer->close();
    EXPECT_EQ(tool.waitForExit(), 0);
}

} // namespace
} // namespace tavlo
