#pragma once

// The bytes the receive loop reads while the event queue is full, so that a PING behind a
// backlog is answered at once instead of after everything before it was handled.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tavlo {

/// What the parser answers to `line` (without CR LF): the PONG's text when it is a PING
/// with parameter text, else nothing. Reads the line as the parser does (tags, source,
/// command, parameters), so both always agree.
std::optional<std::string_view> pingToAnswer(std::string_view line);

/// Stream bytes read ahead of the splitter, in order, with the PINGs among them answered
/// as they come and noted by their place in the stream, so that the parser, reaching them
/// later, does not answer them again. Bounded: at most limit() bytes wait to be fed.
/// Worker thread only.
///
/// Places count the bytes handed to the splitter since the connection began: the receive
/// loop hands over read-ahead bytes only after every byte it read before them.
class ReadAhead {
public:
    /// Room for a burst of some 20 000 short lines (a netsplit's modes on a big channel): the
    /// PINGs within it are answered while the window works through it. Reserved once.
    static constexpr std::size_t DefaultLimit = 1024 * 1024;
    /// PINGs answered ahead and not yet reached by the parser; later ones are answered when
    /// the parser reaches them (a server flooding PINGs gains no memory from us).
    static constexpr std::size_t MaxAnswered = 64;
    using Answer = std::function<void(std::string_view text)>;

    /// Forgets everything (a new connection).
    void reset();
    void setLimit(std::size_t bytes) { limit_ = bytes == 0 ? 1 : bytes; }
    std::size_t limit() const { return limit_; }

    /// No byte waits to be fed.
    bool empty() const { return fed_ == bytes_.size(); }
    /// Bytes that may still be read ahead.
    std::size_t room() const;

    /// Appends `length` bytes read from the socket and answers each PING among the lines
    /// they complete. `fedSoFar` is the number of bytes the splitter took so far, and
    /// `atLineStart` whether the last of them ended a line; both matter only when nothing
    /// waits yet (the new bytes follow those).
    void take(const char* bytes, std::size_t length, std::uint64_t fedSoFar, bool atLineStart,
              const Answer& answer);
    /// Copies up to `room` waiting bytes to `out` for the splitter; returns how many.
    std::size_t feedInto(char* out, std::size_t room);

    /// The parser reads a PING whose text starts at `place`: true when that line was answered
    /// ahead (it is then forgotten).
    bool answeredAt(std::uint64_t place);
    /// PINGs answered ahead and not yet reached (for tests).
    std::size_t answeredCount() const { return answered_.size(); }

private:
    struct Span {
        std::uint64_t begin;
        std::uint64_t end;
    };
    void scan(const Answer& answer);

    std::vector<char> bytes_;
    std::size_t fed_ = 0;     ///< bytes_[0, fed_) went to the splitter
    std::size_t scanned_ = 0; ///< the lines before it were looked at
    bool skipFirst_ = false;  ///< bytes_ begins inside a line that began before them
    std::uint64_t base_ = 0;  ///< the stream place of bytes_[0]
    std::size_t limit_ = DefaultLimit;
    std::deque<Span> answered_;
};

} // namespace tavlo
