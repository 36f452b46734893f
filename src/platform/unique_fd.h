#pragma once

// One owner for a file descriptor, and a write that puts all bytes out or says why not.

#include <cstddef>
#include <functional>

namespace tavlo {

/// Owns one file descriptor (-1: none) and closes it when it goes. Move-only.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd();
    unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    /// Gives the descriptor up without closing it.
    int release();
    /// Closes the one held and takes `fd`.
    void reset(int fd = -1);
    /// Closes now; false when close reports an error (written data may not have reached the
    /// disk). Holding none counts as success.
    bool close();

private:
    int fd_ = -1;
};

/// Asked when a write would block; returns false to give up (a time limit, a close).
using WaitWritable = std::function<bool(int fd)>;

/// Writes all `size` bytes to `fd`, retrying after signals and short writes; false when a
/// write fails or writes nothing. A socket is written with send(MSG_NOSIGNAL), so a peer that
/// is gone gives an error instead of SIGPIPE. With `waitWritable`, a socket write never
/// blocks in the kernel: each time it would, the wait decides whether to go on. Without it,
/// a write that would block (a non-blocking descriptor) fails. `written`, when given, is set
/// to the bytes that went out, also on failure.
bool writeAll(int fd, const void* data, std::size_t size, const WaitWritable& waitWritable = {},
              std::size_t* written = nullptr);

} // namespace tavlo
