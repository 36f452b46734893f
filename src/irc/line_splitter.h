#pragma once

// Cuts the received byte stream into protocol lines in one fixed buffer, in place.

#include <cstddef>

namespace tavlo {

/// Receives each complete line the splitter cuts (worker thread only). `line` holds
/// `length` bytes without CR LF and is zero-terminated at line[length]; the handler may
/// modify it in place. It is valid only during the call.
class LineHandler {
public:
    virtual ~LineHandler() = default;
    virtual void handleLine(char* line, std::size_t length) = 0;
};

/// Owns the receive buffer. The receiver writes into writePosition() (at most room()
/// bytes) and calls commit(); every complete line is handed to the LineHandler in place.
///
/// A line ends at each LF; one CR right before the LF is removed, a CR anywhere else stays
/// data. Empty lines are skipped (the parser would drop them anyway). A line with more tags or
/// a longer message than lineWithinLimits() allows is dropped whole, up to its LF; the lines
/// after it are kept. Not thread-safe: one receiving thread.
class LineSplitter {
public:
    /// The longest line a server may send (8191 bytes of tags, the space after them, 1022
    /// bytes of message, the LF) and a zero byte after it.
    static constexpr std::size_t BufferSize = 8192 + 1024;
    /// Data bytes the buffer holds at most, so that a zero byte always fits after them.
    static constexpr std::size_t Capacity = BufferSize - 1;

    explicit LineSplitter(LineHandler* handler = nullptr) : handler_(handler) {}
    LineSplitter(const LineSplitter&) = delete;
    LineSplitter& operator=(const LineSplitter&) = delete;

    /// Where lines go; null drops them.
    void setHandler(LineHandler* handler) { handler_ = handler; }

    /// Where the next received bytes go.
    char* writePosition() { return buffer_ + fill_; }
    /// How many bytes may be written at writePosition(); always at least 1.
    std::size_t room() const { return Capacity - fill_; }
    /// Takes `count` bytes written at writePosition() (count <= room()) and hands on every
    /// line they complete.
    void commit(std::size_t count);
    /// Copies `data` through the buffer in as many commits as needed (tests and fuzzing).
    void feed(const char* data, std::size_t length);

    /// Forgets an incomplete line (a new connection starts clean).
    void reset();
    /// Bytes of the incomplete line waiting for its LF.
    std::size_t pendingBytes() const { return fill_; }

private:
    LineHandler* handler_;
    std::size_t fill_ = 0;
    bool discarding_ = false; ///< inside an overlong line: drop up to its LF
    char buffer_[BufferSize];
};

} // namespace tavlo
