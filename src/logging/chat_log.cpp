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

// Appends `line` to the file at `path`; a new (or empty) file gets `header` in front of it
// in the same write. The exclusive lock keeps other writers' lines and headers out of the
// middle; a failed write is cut off again, so only whole lines stay in the file.
void appendToLogFile(const QByteArray& path, const char* line, std::size_t lineSize,
                     const QByteArray& header)
{
    unique_fd file;
    do {
        file.reset(::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          LogFileMode));
    } while (!file.valid() && errno == EINTR);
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
        QByteArray whole;
        whole.reserve(header.size() + static_cast<qsizetype>(lineSize));
        whole.append(header);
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
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    const qsizetype room = toUtf8.requiredSpace(text.size());
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(room) + 3]);
    if (!buffer)
        return false;
    char* end = toUtf8.appendToBuffer(buffer.get(), text);
    if (end == buffer.get())
        return true;
    *end++ = '\r';
    *end++ = '\n';

    // An empty folder would put the files at the root of the file system.
    if (folder.isEmpty())
        return true;
    const QByteArray folderPath = QFile::encodeName(folder);
    ::mkdir(folderPath.constData(), LogFolderMode); // only the last level; it may exist

    const QDate today = clock.now().date();
    const QByteArray header = (QString::fromUtf16(LogHeaderText) +
                               locale.toString(today, QLocale::LongFormat) + QStringLiteral("\r\n"))
                                  .toUtf8();
    appendToLogFile(QFile::encodeName(logFilePath(folder, tabName, today)), buffer.get(),
                    static_cast<std::size_t>(end - buffer.get()), header);
    return true;
}

} // namespace tavlo
