#pragma once

// --trace-lines: every line added to a tab, appended to a file as "<tab>\t<markup>\n" in
// UTF-8 and flushed at once, for diagnosing what the views show. It hangs on the print path.

#include "presentation/printer.h"

#include <QString>

#include <cstdio>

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
    bool isOpen() const { return m_file != nullptr; }
    /// Appends one record; nothing when not open.
    void write(const QString& tabName, const QString& markup);
    /// The print path's report of a shown line: write().
    void lineShown(const QString& tabName, const QString& markup) override
    {
        write(tabName, markup);
    }

private:
    std::FILE* m_file = nullptr;
};

} // namespace tavlo
