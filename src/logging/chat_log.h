#pragma once

// Chat log files: one plain-text file per tab and calendar month, UTF-8 with CR LF line ends,
// opened and closed again for every line so that the files can be read or moved at any time;
// only within one turn of the event loop (a burst of lines) the last file stays open, and its
// lines are written together at the end of the turn.

#include "platform/local_clock.h"
#include "platform/unique_fd.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <sys/types.h>

namespace tavlo {

/// Wording of the first line of every log file; the long date follows it.
inline constexpr char16_t LogHeaderText[] = u"* Log file started at ";

/// The file-name form of a tab name: "%", "/", "\", NUL and other control characters (and a
/// leading ".", and lone surrogates) become %XX escapes, so that the name can neither leave
/// the log folder nor hide itself; every other character stays as it is. One to one.
QString encodeLogName(QStringView tabName);

/// The log file of `tabName` for the month of `date`: folder/NAME-MM-yy.txt. A NAME too long
/// for the file system is cut, and a hash of the whole name (after "%~") keeps it unique.
QString logFilePath(const QString& folder, QStringView tabName, QDate date);

/// The log folder, the clock and the file last written to, as one object the application
/// owns. UI thread only; other writers of the same files (another ChatLog, another program)
/// never mix their lines with its lines, as each file is locked for each line.
class ChatLog {
public:
    /// `locale` writes the long date of each file's header line.
    explicit ChatLog(const LocalClock& clock = systemClock(), const QLocale& locale = QLocale())
        : m_clock(&clock), m_locale(locale)
    {
    }

    /// Replaces the log folder (given without a trailing separator).
    void setLogFolder(const QString& folder) { m_logFolder = folder; }
    /// The folder lines go to.
    const QString& logFolder() const { return m_logFolder; }

    /// The clock the log files and the chat lines' time stamps read.
    const LocalClock& clock() const { return *m_clock; }

    /// Appends `text` and CR LF to the log file of `tabName` in logFolder() for the current
    /// month of the clock, starting a new file with the header line. Writes each line whole
    /// or not at all, and never shows anything: a line that cannot be written is lost. False
    /// only when the line's buffer cannot be allocated. An empty text, or an empty folder,
    /// writes nothing. Not const: it keeps the last file's name, and the file while held.
    bool writeLogLine(const QString& tabName, const QString& text);
    /// The same into the file of the month of `date` (the day the line was said, which for
    /// history sent again is not today).
    bool writeLogLine(const QString& tabName, const QString& text, QDate date);

    /// From now until releaseFiles() the file of the last line stays open and locked for the
    /// next lines to it, and they wait in memory, so that a burst costs one write a turn, not
    /// five system calls a line. They are written whole when the lines go to another file,
    /// past 64 KB, and at the release: each line is in its file by the end of its turn, and
    /// a crash loses at most the turn's lines. Other writers of that file wait for the
    /// release, a moment at most. For one event-loop turn at most.
    void holdFiles();
    /// Writes the lines held back and closes the file held open, if any.
    void releaseFiles();

private:
    /// Bytes of held lines that are written at once, turn or not.
    static constexpr qsizetype HeldBytesLimit = 64 * 1024;

    /// Keeps a line (CR LF included) for the held file, after the header when it is new.
    void holdLine(const char* line, std::size_t size, const std::function<QByteArray()>& header);
    /// Writes the held lines to the held file in one write.
    void writeHeldLines();

    QString m_logFolder;
    const LocalClock* m_clock;
    QLocale m_locale;
    // The last file written to, by folder, tab and month.
    QString m_pathFolder;
    QString m_pathTab;
    QDate m_pathMonth;
    QByteArray m_folderPath;
    QByteArray m_filePath;
    bool m_holding = false;
    unique_fd m_heldFile;
    QByteArray m_heldPath;
    off_t m_heldSize = 0;   ///< the held file's size, without the lines held back
    QByteArray m_heldLines; ///< lines for the held file, not yet written
    /// The file whose lock could not be had lately, and when.
    QByteArray m_lockedPath;
    std::chrono::steady_clock::time_point m_lockedAt;
};

} // namespace tavlo
