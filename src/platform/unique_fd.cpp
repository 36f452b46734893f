/*
 * Closes descriptors through a single owner and pushes whole buffers out through a descriptor the
 * caller keeps. Destruction and move assignment both go through reset, while close gives up
 * ownership first. writeAll loops over send or write until everything is out or an attempt fails
 * for good.
 */
#include "platform/unique_fd.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavlo {

unique_fd::~unique_fd()
{
    reset();
}

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept
{
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

int unique_fd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void unique_fd::reset(int fd)
{
    // Passing the descriptor already held leaves it open, so the object never keeps a number it
    // has just closed.
    if (fd_ >= 0 && fd_ != fd) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool unique_fd::close()
{
    // Linux releases the descriptor even when close fails, so it is never closed twice.
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

bool writeAll(int fd, const void* data, std::size_t size, const WaitWritable& waitWritable,
              std::size_t* written)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool socket = true; // until the descriptor says otherwise
    // MSG_DONTWAIT affects send only; write blocks or not by the descriptor's own mode.
    const int flags = MSG_NOSIGNAL | (waitWritable ? MSG_DONTWAIT : 0);
    bool ok = true;
    while (done < size) {
        ssize_t n = -1;
        if (socket) {
            n = ::send(fd, bytes + done, size - done, flags);
            // No bytes went out, so the same range is retried with write, used from then on.
            if (n < 0 && errno == ENOTSOCK) {
                socket = false;
                continue;
            }
        } else {
            n = ::write(fd, bytes + done, size - done);
        }
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable &&
            waitWritable(fd)) {
            continue;
        }
        ok = false;
        break;
    }
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}

} // namespace tavlo
