#include "irc/session_impl.h"

// The receive loop while the event queue is full: instead of only sleeping for room, it
// reads on (up to the read-ahead limit) and answers each PING at once, so that a server
// never waits for its PONG behind lines the window has yet to handle. The bytes go to the
// splitter later, in order; the parser then sends no second PONG for them.

#include "platform/tick.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>

namespace tavlo {

namespace {

/// Bytes read ahead in one call.
constexpr std::size_t AheadChunk = 16384;

} // namespace

void IrcSession::Impl::noteReceived(std::size_t n)
{
    const auto bytes = static_cast<std::uint32_t>(n);
    counters.receivedTotal.fetch_add(bytes, std::memory_order_relaxed);
    counters.receivedSession.fetch_add(bytes, std::memory_order_relaxed);
    counters.lastReceiveTick.store(tickCount(), std::memory_order_relaxed);
}

void IrcSession::Impl::commitReceived(std::size_t count)
{
    char* const at = splitter.writePosition();
    commitBase = at - splitter.pendingBytes();
    commitEnd = at + count;
    commitBaseStream = streamFed - splitter.pendingBytes();
    streamFed += count;
    if (count > 0) {
        fedEndsLine = at[count - 1] == '\n'; // read before the splitter cuts lines in place
    }
    splitter.commit(count);
}

bool IrcSession::Impl::feedReadAhead()
{
    if (readAhead.empty()) {
        return false;
    }
    commitReceived(readAhead.feedInto(splitter.writePosition(), splitter.room()));
    return true;
}

void IrcSession::Impl::takeReadAhead(const char* bytes, std::size_t length)
{
    noteReceived(length);
    readAhead.take(bytes, length, streamFed, fedEndsLine, [this](std::string_view text) {
        self.sendCommand("PONG %s", {QByteArrayView(text)});
    });
}

bool IrcSession::Impl::answeredAhead(const char* text)
{
    // Only a line in the splitter's buffer has a place in the stream.
    const std::less<const char*> before;
    if (commitBase == nullptr || before(text, commitBase) || !before(text, commitEnd)) {
        return false;
    }
    return readAhead.answeredAt(commitBaseStream + static_cast<std::uint64_t>(text - commitBase));
}

void IrcSession::Impl::waitForRoom(EventQueue& queue)
{
    if (readingAhead) {
        return; // a delivery from inside the wait (a failed PONG's loss): it just waits
    }
    readingAhead = true;
    const bool secure = tls.load();
    char chunk[AheadChunk];
    for (;;) {
        if (closeRequested.load() || aheadEnded) {
            break; // the delivery sleeps for room as before; a close releases it
        }
        if (secure && writePending() < 0) {
            aheadEnded = true;
            break;
        }
        short events = 0;
        if (const std::size_t room = std::min(readAhead.room(), sizeof chunk); room > 0) {
            if (secure) {
                // Decrypted bytes may wait inside SSL without the socket being readable.
                std::size_t got = 0;
                const int rc = SSL_read_ex(ssl, chunk, room, &got);
                if (rc == 1) {
                    takeReadAhead(chunk, got);
                    continue; // its PONGs go out at the top
                }
                const int error = SSL_get_error(ssl, rc);
                if (error == SSL_ERROR_WANT_READ) {
                    events = POLLIN;
                } else if (error == SSL_ERROR_WANT_WRITE) {
                    events = POLLOUT;
                } else {
                    sslBroken = error != SSL_ERROR_ZERO_RETURN;
                    ERR_clear_error();
                    aheadEnded = true;
                    break;
                }
            } else {
                events = POLLIN;
            }
        }
        if (secure && writeWantsWrite) {
            events |= POLLOUT;
        }
        pollfd fds[2] = {{events != 0 ? fd : -1, events, 0}, {wakeFd, POLLIN, 0}};
        if (queue.pollForRoom(fds, 2)) {
            break;
        }
        if (fds[1].revents != 0) {
            drainWake(); // queued output, or a close: both are looked at above
        }
        if (!secure && fds[0].revents != 0) {
            const ssize_t n =
                ::recv(fd, chunk, std::min(readAhead.room(), sizeof chunk), MSG_DONTWAIT);
            if (n > 0) {
                takeReadAhead(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                aheadEnded = true;
            }
        }
    }
    readingAhead = false;
}

} // namespace tavlo
