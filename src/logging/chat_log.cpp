#include "logging/chat_log.h"

#include "logging/log_folder.h"
#include "platform/unique_fd.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringEncoder>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavlo {

namespace {

// Chat logs are private: nobody else on the machine reads them.
constexpr mode_t LogFolderMode = 0700;
constexpr mode_t LogFileMode = 0600;
/// Longest wait for another writer's lock: one that holds it longer (another program) costs
/// the line, not the window.
constexpr auto LockWaitLimit = std::chrono::milliseconds(200);
constexpr auto LockRetryPause = std::chrono::milliseconds(1);
/// Longest file name the file systems take (NAME_MAX), in bytes.
constexpr qsizetype MaxLogFileNameBytes = 255;
/// After a lock that could not be had, the file's next lines for this long only try it once:
/// a flood into that tab must not wait a moment every turn.
constexpr auto LockedFileQuiet = std::chrono::seconds(5);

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
// missing (a moved or removed folder comes back with the next line). Only in a folder of this
// user's own, and only a plain file of theirs, never through a link.
unique_fd openLogFile(const QByteArray& folderPath, const QByteArray& path)
{
    unique_fd folder = openOwnLogFolder(folderPath);
    if (!folder.valid() && errno == ENOENT) {
        ::mkdir(folderPath.constData(), LogFolderMode); // only the last level; it may exist
        folder = openOwnLogFolder(folderPath);
    }
    if (!folder.valid())
        return folder;
    // The path is the folder, a "/" and the file's name.
    return openOwnLogFile(folder.get(), path.mid(folderPath.size() + 1), LogFileMode);
}

// Opens the log file at `path` and takes its exclusive lock, which keeps other writers'
// lines and headers out of the middle; `size` is its size then. False when it cannot be had
// within `lockWait`.
bool openLocked(const QByteArray& folderPath, const QByteArray& path, unique_fd& file, off_t& size,
                std::chrono::milliseconds lockWait = LockWaitLimit)
{
    file = openLogFile(folderPath, path);
    if (!file.valid())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            file.reset();
            return false;
        }
        std::this_thread::sleep_for(LockRetryPause);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        file.reset();
        return false;
    }
    size = info.st_size;
    return true;
}

// Appends `line` to a locked file of `size` bytes; an empty file gets the header that `header`
// makes in front of it in the same write. A failed write is cut off again, so only whole lines
// stay; `size` follows what stays.
template <typename Header>
void appendLocked(int file, off_t& size, const char* line, std::size_t lineSize, Header header)
{
    bool written = true;
    std::size_t bytes = lineSize;
    if (size == 0) {
        const QByteArray head = header();
        QByteArray whole;
        whole.reserve(head.size() + static_cast<qsizetype>(lineSize));
        whole.append(head);
        whole.append(line, static_cast<qsizetype>(lineSize));
        bytes = static_cast<std::size_t>(whole.size());
        written = writeAll(file, whole.constData(), bytes);
    } else {
        written = writeAll(file, line, lineSize);
    }
    if (!written) {
        // A full store: take back the part that made it, so no torn line remains.
        [[maybe_unused]] const int ignored = ::ftruncate(file, size);
        return;
    }
    size += static_cast<off_t>(bytes);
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
    const QString suffix = date.toString(QStringLiteral("-MM-yy")) + QStringLiteral(".txt");
    QString name = encodeLogName(tabName);
    const qsizetype room = MaxLogFileNameBytes - suffix.size();
    if (name.toUtf8().size() > room) {
        // Too long for the file system: as much of the name as fits, then a hash of the whole
        // name, so that two long names keep two files. The escape "%~" never stands in an
        // encoded name, so a shortened name cannot be taken for a tab's own.
        // The encoded name, one to one with the tab's, has no lone surrogate to lose.
        const QByteArray hash =
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        const qsizetype keep = room - 2 - hash.size();
        qsizetype end = 0;
        qsizetype bytes = 0;
        while (end < name.size()) {
            const qsizetype step = name[end].isHighSurrogate() && end + 1 < name.size() ? 2 : 1;
            const qsizetype size = QStringView(name).mid(end, step).toUtf8().size();
            if (bytes + size > keep)
                break;
            bytes += size;
            end += step;
        }
        name = name.left(end) + QStringLiteral("%~") + QString::fromLatin1(hash);
    }
    return folder + u'/' + name + suffix;
}

bool ChatLog::writeLogLine(const QString& tabName, const QString& text)
{
    return writeLogLine(tabName, text, m_clock->now().date());
}

bool ChatLog::writeLogLine(const QString& tabName, const QString& text, QDate date)
{
    if (text.isEmpty())
        return true;
    const EncodedLine line = encodedLine(text);
    if (!line.bytes)
        return false;
    // An empty folder would put the files at the root of the file system.
    if (line.size == 0 || m_logFolder.isEmpty())
        return true;
    const QDate today = date.isValid() ? date : m_clock->now().date();
    // A flood logs line after line to the same file: its name is made once per tab and month.
    if (m_pathFolder != m_logFolder || m_pathTab != tabName || m_pathMonth.year() != today.year() ||
        m_pathMonth.month() != today.month()) {
        m_pathFolder = m_logFolder;
        m_pathTab = tabName;
        m_pathMonth = today;
        m_folderPath = QFile::encodeName(m_logFolder);
        m_filePath = QFile::encodeName(logFilePath(m_logFolder, tabName, today));
    }
    const auto header = [&] { return headerFor(today, m_locale); };
    if (m_heldFile.valid() && m_heldPath == m_filePath) {
        holdLine(line.bytes.get(), line.size, header);
        return true;
    }
    writeHeldLines();
    m_heldFile.reset(); // one file held at a time
    const auto now = std::chrono::steady_clock::now();
    const bool lockedLately = m_lockedPath == m_filePath && now - m_lockedAt < LockedFileQuiet;
    unique_fd file;
    off_t size = 0;
    if (!openLocked(m_folderPath, m_filePath, file, size,
                    lockedLately ? std::chrono::milliseconds(0) : LockWaitLimit)) {
        if (!lockedLately) { // a quiet spell counts from the last wait
            m_lockedPath = m_filePath;
            m_lockedAt = now;
        }
        return true;
    }
    m_lockedPath.clear();
    if (m_holding) {
        m_heldFile = std::move(file);
        m_heldPath = m_filePath;
        m_heldSize = size;
        holdLine(line.bytes.get(), line.size, header);
    } else {
        appendLocked(file.get(), size, line.bytes.get(), line.size, header);
    }
    return true;
}

void ChatLog::holdLine(const char* line, std::size_t size,
                       const std::function<QByteArray()>& header)
{
    if (m_heldSize == 0 && m_heldLines.isEmpty()) {
        m_heldLines.append(header()); // a new file starts with its header
    }
    m_heldLines.append(line, static_cast<qsizetype>(size));
    if (m_heldLines.size() >= HeldBytesLimit) {
        writeHeldLines();
    }
}

void ChatLog::writeHeldLines()
{
    if (m_heldLines.isEmpty()) {
        return;
    }
    if (m_heldFile.valid()) {
        // One write for the turn's lines; a short store takes back what made it, so only
        // whole lines stay.
        if (writeAll(m_heldFile.get(), m_heldLines.constData(),
                     static_cast<std::size_t>(m_heldLines.size()))) {
            m_heldSize += static_cast<off_t>(m_heldLines.size());
        } else {
            [[maybe_unused]] const int ignored = ::ftruncate(m_heldFile.get(), m_heldSize);
        }
    }
    m_heldLines.resize(0); // keeps its room for the next turn (clear() would free it)
}

void ChatLog::holdFiles()
{
    m_holding = true;
}

void ChatLog::releaseFiles()
{
    writeHeldLines();
    m_holding = false;
    m_heldFile.reset();
}

} // namespace tavlo
