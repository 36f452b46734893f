#pragma once

// tavlo-headless's output: every event as one line of text, "<code> <name>" and its fields as
// ` name="value"` (backslash and quote escaped, characters below U+0020 as \xNN), in UTF-8
// (what QString::toLocal8Bit() gives on Linux), LF-terminated. Lines are gathered and written
// together, so a flood costs one write per batch of events instead of one per line.

#include "irc/irc_event.h"

#include <QByteArray>

namespace tavlo {

/// Appends the event's line (with its LF) to `out`.
void appendEventLine(QByteArray& out, const IrcEvent& event);

/// Gathers event lines for one descriptor and writes them in one go. Single-threaded: the
/// thread that handles the events owns it.
class EventPrinter {
public:
    /// Held lines are written once they pass this size, even before flush().
    static constexpr qsizetype FlushBytes = 64 * 1024;

    /// Writes to `fd`, which stays the caller's.
    explicit EventPrinter(int fd);
    /// Writes what is still held.
    ~EventPrinter();
    EventPrinter(const EventPrinter&) = delete;
    EventPrinter& operator=(const EventPrinter&) = delete;

    /// Adds the event's line; it is written at the next flush() or once FlushBytes are held.
    void print(const IrcEvent& event);
    /// Writes every held line; false when the write failed (the lines are dropped then: a
    /// reader that went away does not want them).
    bool flush();

private:
    int m_fd;
    QByteArray m_held;
};

} // namespace tavlo
