#include "app/line_trace.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

QString escapeTraceField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20) {
            out += QStringLiteral("\\x") +
                   QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

LineTrace::~LineTrace()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

bool LineTrace::open(const QString& path)
{
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    // It holds private messages: this user's alone, even when an older one was not.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        m_file = nullptr;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        ::fchmod(fd, 0600);
    }
    m_file = ::fdopen(fd, "a");
    if (m_file == nullptr) {
        ::close(fd);
    }
    return m_file != nullptr;
}

void LineTrace::write(const QString& tabName, const QString& markup)
{
    if (m_file == nullptr) {
        return;
    }
    const QByteArray record =
        escapeTraceField(tabName).toUtf8() + '\t' + escapeTraceField(markup).toUtf8() + '\n';
    std::fwrite(record.constData(), 1, static_cast<std::size_t>(record.size()), m_file);
    std::fflush(m_file);
}

} // namespace tavlo
