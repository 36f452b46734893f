#include "irc/line_splitter.h"

#include "irc/irc_message.h"

#include <algorithm>
#include <cstring>

namespace tavlo {

void LineSplitter::commit(std::size_t count)
{
    count = std::min(count, room());
    char* const end = buffer_ + fill_ + count;
    char* lineStart = buffer_;
    // The bytes before the new data hold no LF: they were scanned by the previous commit.
    char* scan = buffer_ + fill_;

    while (scan < end) {
        char* lf =
            static_cast<char*>(std::memchr(scan, '\n', static_cast<std::size_t>(end - scan)));
        if (lf == nullptr) {
            break;
        }
        if (discarding_) {
            // The rest of an overlong line ends here; it is not a line of its own.
            discarding_ = false;
        } else {
            std::size_t length = static_cast<std::size_t>(lf - lineStart);
            const bool fits = lineWithinLimits(lineStart, length);
            if (length > 0 && lineStart[length - 1] == '\r') {
                --length;
            }
            if (fits && length > 0 && handler_ != nullptr) {
                lineStart[length] = '\0';
                handler_->handleLine(lineStart, length);
            }
        }
        lineStart = lf + 1;
        scan = lineStart;
    }

    std::size_t tail = static_cast<std::size_t>(end - lineStart);
    if (discarding_) {
        tail = 0;
    } else if (tail == Capacity) {
        // No LF within the whole buffer: the line cannot fit, drop it up to its LF.
        discarding_ = true;
        tail = 0;
    }
    if (tail > 0 && lineStart != buffer_) {
        std::memmove(buffer_, lineStart, tail);
    }
    fill_ = tail;
}

void LineSplitter::feed(const char* data, std::size_t length)
{
    while (length > 0) {
        const std::size_t chunk = std::min(length, room());
        std::memcpy(writePosition(), data, chunk);
        commit(chunk);
        data += chunk;
        length -= chunk;
    }
}

void LineSplitter::reset()
{
    fill_ = 0;
    discarding_ = false;
}

} // namespace tavlo
