#pragma once

// --trace-lines: every line added to a tab, appended to a file as "<tab>\t<markup>\n" in
// UTF-8, for diagnosing what the views show and for checking them from outside. It hangs on
// the print path. A record is in the file at once, or within its event-loop turn while held.

#include "presentation/printer.h"

#include <QString>

#include <QByteArray>

namespace tavlo {

/// `text` with every character below U+0020 written as \xNN (two hex digits), so that one
/// line of the file is one record.
QString escapeTraceField(const QString& text);

class LineTrace final : public ShownLineSink {
public:
    LineTrace() = default;
    ~LineTrace() override;
    LineTrace(const LineTrace&) = delete;
    LineTrace& operator=(const LineTrace&) = delete;

    /// Opens `path` for appending; false when it cannot be opened.
    bool open(const QString& path);
    bool isOpen() const { return m_fd >= 0; }
    /// Appends one record; nothing when not open.
    void write(const QString& tabName, const QString& markup);
    /// From now until release() the records wait in memory and go in one write at the
    /// release (or past 64 KB): a burst costs one write a turn, not one a line.
    void hold();
    /// Writes the records held back.
    void release();
    /// The print path's report of a shown line: write().
    void lineShown(const QString& tabName, const QString& markup) override
    {
        write(tabName, markup);
    }

private:
    static constexpr qsizetype HeldBytesLimit = 64 * 1024;

    void writeOut();

    int m_fd = -1;
    bool m_holding = false;
    QByteArray m_records; ///< not yet written
};

} // namespace tavlo
