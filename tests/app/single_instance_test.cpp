// One client per settings folder: a second start raises the first. Clients that connect to
// the instance's socket and say nothing (anyone on the machine can) must not hold up the
// window, and are dropped after the time limit.

#include "app/single_instance.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace tavlo {
namespace {

/// Connects to the instance of `folder` like a second start would, but sends nothing.
int connectSilently(const QByteArray& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Runs the event loop for `ms`, returning its longest stretch without a 5 ms tick.
qint64 longestStall(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(5);
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return std::max(longest, clock.elapsed() - last);
}

TEST(SingleInstance, SilentClientsNeitherHoldTheWindowNorStopASecondStart)
{
    const QString folder = test::makeTempDir(QStringLiteral("single"));
    SingleInstance first;
    ASSERT_TRUE(first.claim(folder));
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });

    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(connectSilently(SingleInstance::serverName(folder).toUtf8()));
        ASSERT_GE(silent.back(), 0);
    }
    // Each of them used to stop the event loop for a second.
    EXPECT_LT(longestStall(400), 250);

    // A second start still gets through, at once.
    SingleInstance second;
    EXPECT_FALSE(second.claim(folder));
    QElapsedTimer waited;
    waited.start();
    while (raised == 0 && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    EXPECT_EQ(raised, 1);

    // The silent ones are dropped after the time limit: they see the end of the stream.
    longestStall(1200);
    for (const int fd : silent) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 1);
        char byte = 0;
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 0);
        ::close(fd);
    }
    EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, AnotherUserCannotRaiseTheWindow)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const QString folder = test::makeTempDir(QStringLiteral("single"));
    SingleInstance first;
    ASSERT_TRUE(first.claim(folder));
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    // Named by this user's id: the other user knocks at this user's door.
    const QByteArray name = SingleInstance::serverName(folder).toUtf8();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t Nobody = 65534;
        if (::setuid(Nobody) != 0) {
            ::_exit(2);
        }
        const int fd = connectSilently(name);
        if (fd < 0) {
            ::_exit(1);
        }
        // The instance may have closed it already; then the request is refused anyway.
        [[maybe_unused]] const ssize_t sent = ::send(fd, "raise\n", 6, MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 3000); // until the instance closes it
        ::_exit(0);
    }
    int status = -1;
    QElapsedTimer waited;
    waited.start();
    while (::waitpid(child, &status, WNOHANG) == 0 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect at all";
    longestStall(50);
    EXPECT_EQ(raised, 0);
}

TEST(SingleInstance, NameHeldByAnotherUserIsPassedOverAndSaidSo)
{
    // The name is predictable: another user who binds it first used to make every start of
    // this user's client end at once, without a window or a word.
    if (::getuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 ||
        ::access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "needs root, setpriv and python3 to act as another user";
    }
    const QString folder = test::makeTempDir(QStringLiteral("single"));
    const QByteArray name = SingleInstance::serverName(folder).toUtf8();
    // The squatter, as uid 65534: binds and listens on the name, and says so on stdout.
    const QByteArray script = "import socket,sys\n"
                              "s=socket.socket(socket.AF_UNIX)\n"
                              "s.bind(b'\\0" +
                              name +
                              "')\n"
                              "s.listen(4)\n"
                              "print('ready',flush=True)\n"
                              "sys.stdin.read()\n";
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                "/usr/bin/python3", "-c", script.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    char ready[6] = {};
    pollfd p{fromChild[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_EQ(::read(fromChild[0], ready, 5), 5);
    ASSERT_STREQ(ready, "ready");

    testing::internal::CaptureStderr();
    SingleInstance first;
    const bool claimed = first.claim(folder);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(claimed) << "the client ended because another user holds its name";
    EXPECT_EQ(first.name(), QString::fromUtf8(name) + QStringLiteral("-2"));
    EXPECT_NE(said.find("held by uid 65534"), std::string::npos) << said;
    EXPECT_NE(said.find(first.name().toStdString()), std::string::npos) << said;

    // A second start of this user still finds the first under its other name.
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    SingleInstance second;
    EXPECT_FALSE(second.claim(folder));
    QElapsedTimer waited;
    waited.start();
    while (raised == 0 && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    EXPECT_EQ(raised, 1);

    ::close(toChild[1]); // the squatter ends at the end of its input
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(squatter, &status, 0);
}

} // namespace
} // namespace tavlo
