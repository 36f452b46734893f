#include "logging/chat_log.h"

#include "platform/unique_fd.h"

#include <QFile>
#include <QStringEncoder>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

namespace {

// Chat logs are private: nobody else on the machine reads them.
constexpr mode_t LogFolderMode = 0700;
constexpr mode_t LogFileMode = 0600;

bool needsEscape(char16_t c, bool first)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'%' || c == u'/' || c == u'\\' ||
           (first && c == u'.');
}

void appendHex(QString& out, unsigned value, int digits)
{
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += QChar(Hex[(value >> shift) & 0xF]);
}

// Opens the log file at `path` for appending; the folder's last level is made when it is
// missing (a moved or removed folder comes back with the next line).
unique_fd openLogFile(const QByteArray& folderPath, const QByteArray& path)
{
    unique_fd file;
    bool madeFolder = false;
    for (;;) {
        file.reset(::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          LogFileMode));
        if (file.valid())
            return file;
        if (errno == EINTR)
            continue;
        if (errno != ENOENT || madeFolder)
            return file;
        ::mkdir(folderPath.constData(), LogFolderMode); // only the last level; it may exist
        madeFolder = true;
    }
}

// Appends `line` to the file at `path`; a new (or empty) file gets the header that `header`
// makes in front of it in the same write. The exclusive lock keeps other writers' lines and
// headers out of the middle; a failed write is cut off again, so only whole lines stay.
template <typename Header>
void appendToLogFile(const QByteArray& folderPath, const QByteArray& path, const char* line,
                     std::size_t lineSize, Header header)
{
    const unique_fd file = openLogFile(folderPath, path);
    if (!file.valid())
        return;
    while (::flock(file.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return;

    bool written = true;
    if (info.st_size == 0) {
        const QByteArray head = header();
        QByteArray whole;
        whole.reserve(head.size() + static_cast<qsizetype>(lineSize));
        whole.append(head);
        whole.append(line, static_cast<qsizetype>(lineSize));
        written = writeAll(file.get(), whole.constData(), static_cast<std::size_t>(whole.size()));
    } else {
        written = writeAll(file.get(), line, lineSize);
    }
    if (!written) {
        // A full store: take back the part that made it, so no torn line remains.
        [[maybe_unused]] const int ignored = ::ftruncate(file.get(), info.st_size);
    }
}

QByteArray headerFor(QDate today, const QLocale& locale)
{
    return (QString::fromUtf16(LogHeaderText) + locale.toString(today, QLocale::LongFormat) +
            QStringLiteral("\r\n"))
        .toUtf8();
}

/// A line in UTF-8 with CR LF.
struct EncodedLine {
    std::unique_ptr<char[]> bytes; ///< null when the buffer could not be had
    std::size_t size = 0;
};

EncodedLine encodedLine(const QString& text)
{
    EncodedLine line;
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    const qsizetype room = toUtf8.requiredSpace(text.size());
    line.bytes.reset(new (std::nothrow) char[static_cast<std::size_t>(room) + 3]);
    if (!line.bytes)
        return line;
    char* end = toUtf8.appendToBuffer(line.bytes.get(), text);
    if (end == line.bytes.get())
        return line; // nothing to write
    *end++ = '\r';
    *end++ = '\n';
    line.size = static_cast<std::size_t>(end - line.bytes.get());
    return line;
}

} // namespace

QString encodeLogName(QStringView tabName)
{
    QString out;
    out.reserve(tabName.size());
    for (qsizetype i = 0; i < tabName.size(); ++i) {
        const QChar c = tabName[i];
        if (c.isHighSurrogate() && i + 1 < tabName.size() && tabName[i + 1].isLowSurrogate()) {
            out += c;
            out += tabName[++i];
        } else if (c.isSurrogate()) {
            // A lone surrogate has no UTF-8 form; without this, two names would share a file.
            out += u"%u";
            appendHex(out, c.unicode(), 4);
        } else if (needsEscape(c.unicode(), i == 0)) {
            out += u'%';
            appendHex(out, c.unicode(), 2);
        } else {
            out += c;
        }
    }
    return out;
}

QString logFilePath(const QString& folder, QStringView tabName, QDate date)
{
    return folder + u'/' + encodeLogName(tabName) + date.toString(QStringLiteral("-MM-yy")) +
           QStringLiteral(".txt");
}

bool writeLogLine(const QString& folder, const QString& tabName, const QString& text,
                  const LocalClock& clock, const QLocale& locale)
{
    if (text.isEmpty())
        return true;
    const EncodedLine line = encodedLine(text);
    if (!line.bytes)
        return false;
    // An empty folder would put the files at the root of the file system.
    if (line.size == 0 || folder.isEmpty())
        return true;
    const QDate today = clock.now().date();
    appendToLogFile(QFile::encodeName(folder),
                    QFile::encodeName(logFilePath(folder, tabName, today)), line.bytes.get(),
                    line.size, [&] { return headerFor(today, locale); });
    return true;
}

bool ChatLog::writeLogLine(const QString& tabName, const QString& text) const
{
    if (text.isEmpty())
        return true;
    const EncodedLine line = encodedLine(text);
    if (!line.bytes)
        return false;
    if (line.size == 0 || m_logFolder.isEmpty())
        return true;
    const QDate today = m_clock->now().date();
    // A flood logs line after line to the same file: its name is made once per tab and month.
    if (m_pathFolder != m_logFolder || m_pathTab != tabName || m_pathMonth.year() != today.year() ||
        m_pathMonth.month() != today.month()) {
        m_pathFolder = m_logFolder;
        m_pathTab = tabName;
        m_pathMonth = today;
        m_folderPath = QFile::encodeName(m_logFolder);
        m_filePath = QFile::encodeName(logFilePath(m_logFolder, tabName, today));
    }
    appendToLogFile(m_folderPath, m_filePath, line.bytes.get(), line.size,
                    [&] { return headerFor(today, QLocale()); });
    return true;
}

} // namespace tavlo
