// The one descriptor owner and the one write-everything of the program.

#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

// Ask right after the close: the system hands out the lowest free number, so a descriptor opened
// in between could take this one and make it look open.
bool isOpen(int fd)
{
    // errno is looked at only when fcntl() has failed; EBADF is the one error that means the
    // descriptor is not open.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

/// A connected pair of stream sockets, each side owned.
struct SocketPair {
    // The flags are added to the socket type and so apply to both ends; SOCK_NONBLOCK makes the
    // pair non-blocking. A constructor cannot use ASSERT, so after a failure both owners simply
    // hold -1.
    SocketPair(int flags = 0)
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0, fds), 0);
        ours.reset(fds[0]);
        theirs.reset(fds[1]);
    }
    unique_fd ours;
    unique_fd theirs;
};

/// Reads what is there now, without waiting.
std::string drain(int fd)
{
    std::string got;
    char buffer[65536];
    // Ends at 0, when the peer has closed, or at -1, when nothing is waiting. MSG_DONTWAIT covers
    // this one call, so it works on blocking sockets too.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce)
{
    int raw = -1;
    {
        unique_fd owner(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = owner.get();
        ASSERT_TRUE(owner.valid());
        unique_fd moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(moved.get(), raw);
        unique_fd assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.get(), raw);
        EXPECT_TRUE(isOpen(raw));
    }
    // Three owners have gone out of scope here, but two were moved from and only the last still
    // held the descriptor.
    EXPECT_FALSE(isOpen(raw)) << "not closed when its owner went";

    unique_fd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int firstRaw = first.get();
    first.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_NE(first.get(), firstRaw); // the new one was opened while the old one was open
    EXPECT_FALSE(isOpen(firstRaw)) << "reset kept the old one";

    const int released = first.release();
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(isOpen(released)) << "release closed it";
    unique_fd again(released);
    EXPECT_TRUE(again.close());
    EXPECT_FALSE(again.valid());
    EXPECT_FALSE(isOpen(released));
    EXPECT_TRUE(again.close()) << "holding none is no error";
}

TEST(WriteAll, PutsEverythingIntoAFileAndAPipe)
{
    const std::string text(200000, 'w');
    char path[] = "/tmp/tavlo-writeall-XXXXXX";
    // mkstemp() writes the final name into path, which is why that is an array and not a pointer
    // to a literal.
    unique_fd file(::mkstemp(path));
    ASSERT_TRUE(file.valid());
    ::unlink(path);
    std::size_t written = 0;
    EXPECT_TRUE(writeAll(file.get(), text.data(), text.size(), {}, &written));
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_END), static_cast<off_t>(text.size()));

    // A pipe takes less than this at a time: short writes are carried on.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    unique_fd reader(fds[0]);
    unique_fd writer(fds[1]);
    std::string got;
    // Reads on another thread because the text is larger than a pipe's usual buffer: a write with
    // nobody reading would block for good.
    std::thread drainer([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
    });
    EXPECT_TRUE(writeAll(writer.get(), text.data(), text.size()));
    // Closing the write end gives the drainer its end of file. Without it the join below would
    // wait forever.
    writer.close();
    drainer.join();
    EXPECT_EQ(got, text);
}

TEST(WriteAll, APeerThatIsGoneIsAnErrorNotASignal)
{
    SocketPair pair;
    pair.theirs.close();
    // Starts at a value that cannot be right, so the 0 below must have come from writeAll().
    std::size_t written = 99;
    // Without MSG_NOSIGNAL this would end the test binary with SIGPIPE.
    EXPECT_FALSE(writeAll(pair.ours.get(), "lost", 4, {}, &written));
    EXPECT_EQ(written, 0u);
}

TEST(WriteAll, AFullSocketAsksTheWaitWhetherToGoOn)
{
    const std::string text(4 * 1024 * 1024, 's');
    struct Case {
        const char* name;
        bool keepWaiting;
    };
    const Case cases[] = {{"the wait gives up", false}, {"the wait lets it go on", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair; // blocking: only the wait may hold the writer
        std::string got;
        int waits = 0;
        // Called when the socket is full. It either gives up at once, or empties the other end and
        // waits up to a second for room. The draining is needed because no other thread reads.
        const WaitWritable wait = [&](int fd) {
            ++waits;
            if (!c.keepWaiting) {
                return false;
            }
            got += drain(pair.theirs.get());
            pollfd p{fd, POLLOUT, 0};
            return ::poll(&p, 1, 1000) == 1;
        };
        std::size_t written = 0;
        const bool ok = writeAll(pair.ours.get(), text.data(), text.size(), wait, &written);
        // Collects what was still in the socket after the last wait, so that got can be compared
        // with the count.
        got += drain(pair.theirs.get());
        EXPECT_EQ(ok, c.keepWaiting);
        EXPECT_GT(waits, 0) << "a 4 MB write never filled the socket";
        EXPECT_EQ(got.size(), written) << "the count is what went out";
        if (ok) {
            EXPECT_EQ(written, text.size());
        } else {
            EXPECT_LT(written, text.size());
        }
    }

    // Without a wait, a non-blocking socket that is full fails instead of spinning.
    SocketPair full(SOCK_NONBLOCK);
    std::size_t written = 0;
    EXPECT_FALSE(writeAll(full.ours.get(), text.data(), text.size(), {}, &written));
    // The socket took a part before it filled up, so the count lies strictly between nothing and
    // the whole text.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, text.size());
}

} // namespace
} // namespace tavlo
