#include "irc/read_ahead.h"

#include "irc/irc_message.h"
#include "irc/line_splitter.h"

#include <algorithm>
#include <cstring>

namespace tavlo {

namespace {

/// Bytes already fed that are moved out of the way at once, rather than at every feed.
constexpr std::size_t CompactAt = 64 * 1024;

} // namespace

std::optional<std::string_view> pingToAnswer(std::string_view line)
{
    // The parser's steps: tags end at the first space (the spaces after them are skipped),
    // a source at the next; the command ends at a space, and the text after it is the
    // parameters (without a source, a command with no space after it is no line at all).
    std::string_view rest = line;
    if (!rest.empty() && rest.front() == '@') {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(space + 1);
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
    }
    if (!rest.empty() && rest.front() == ':') {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(space + 1);
    }
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || rest.substr(0, space) != "PING") {
        return std::nullopt;
    }
    std::string_view text = rest.substr(space + 1);
    if (!text.empty() && text.front() == ':') {
        text.remove_prefix(1);
    }
    return text;
}

void ReadAhead::reset()
{
    bytes_.clear();
    bytes_.shrink_to_fit();
    fed_ = 0;
    scanned_ = 0;
    skipFirst_ = false;
    base_ = 0;
    answered_.clear();
}

std::size_t ReadAhead::room() const
{
    const std::size_t waiting = bytes_.size() - fed_;
    return waiting >= limit_ ? 0 : limit_ - waiting;
}

void ReadAhead::take(const char* bytes, std::size_t length, std::uint64_t fedSoFar,
                     bool atLineStart, const Answer& answer)
{
    if (length == 0) {
        return;
    }
    if (bytes_.empty()) {
        // At most the limit waits, after at most CompactAt bytes fed and a line not yet
        // scanned: reserved at once, the vector never doubles past it.
        bytes_.reserve(limit_ + CompactAt + LineSplitter::BufferSize + length);
        base_ = fedSoFar;
        skipFirst_ = !atLineStart; // that line's start is in the splitter: the parser answers it
        fed_ = 0;
        scanned_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + length);
    scan(answer);
}

void ReadAhead::scan(const Answer& answer)
{
    const char* const data = bytes_.data();
    const std::size_t size = bytes_.size();
    while (scanned_ < size) {
        const char* start = data + scanned_;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', size - scanned_));
        if (lf == nullptr) {
            return;
        }
        const auto rawLength = static_cast<std::size_t>(lf - start);
        if (skipFirst_) {
            skipFirst_ = false;
        } else if (answered_.size() < MaxAnswered && rawLength < LineSplitter::Capacity &&
                   lineWithinLimits(start, rawLength)) {
            // The lines the splitter hands on: one CR before the LF removed, cut at a NUL.
            std::size_t length = rawLength;
            if (length > 0 && start[length - 1] == '\r') {
                --length;
            }
            const std::string_view line(start, ::strnlen(start, length));
            if (const std::optional<std::string_view> text = pingToAnswer(line)) {
                answered_.push_back({base_ + scanned_, base_ + scanned_ + rawLength + 1});
                answer(*text);
            }
        }
        scanned_ += rawLength + 1;
    }
}

std::size_t ReadAhead::feedInto(char* out, std::size_t room)
{
    const std::size_t count = std::min(room, bytes_.size() - fed_);
    std::memcpy(out, bytes_.data() + fed_, count);
    fed_ += count;
    if (fed_ == bytes_.size()) {
        // All fed: later bytes follow the splitter's directly. A line not yet complete here
        // is the parser's to answer.
        base_ += bytes_.size();
        bytes_.clear();
        fed_ = 0;
        scanned_ = 0;
        skipFirst_ = false;
    } else if (const std::size_t done = std::min(fed_, scanned_); done >= CompactAt) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(done));
        base_ += done;
        fed_ -= done;
        scanned_ -= done;
    }
    return count;
}

bool ReadAhead::answeredAt(std::uint64_t place)
{
    // Lines passed without a PING read from them (none, as both read lines alike) are dropped.
    while (!answered_.empty() && answered_.front().end <= place) {
        answered_.pop_front();
    }
    if (!answered_.empty() && answered_.front().begin <= place) {
        answered_.pop_front();
        return true;
    }
    return false;
}

} // namespace tavlo
