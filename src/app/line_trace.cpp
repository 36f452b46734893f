#include "app/line_trace.h"

#include "platform/unique_fd.h"

#include <QFile>
#include <QStringEncoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

namespace {

/// Appends `text` in UTF-8 with its control characters escaped as escapeTraceField() does.
void appendField(QByteArray& out, const QString& text)
{
    const bool plain =
        std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20; });
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    const QString escaped = plain ? QString() : escapeTraceField(text);
    const QString& field = plain ? text : escaped;
    const qsizetype before = out.size();
    out.resize(before + toUtf8.requiredSpace(field.size()));
    char* end = toUtf8.appendToBuffer(out.data() + before, field);
    out.resize(end - out.constData());
}

} // namespace

LineTrace::~LineTrace()
{
    if (m_fd >= 0) {
        writeOut();
        ::close(m_fd);
    }
}

bool LineTrace::open(const QString& path)
{
    if (m_fd >= 0) {
        writeOut();
        ::close(m_fd);
    }
    // It holds private messages: this user's alone, even when an older one was not.
    m_fd = ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (m_fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        ::fchmod(m_fd, 0600);
    }
    return true;
}

void LineTrace::write(const QString& tabName, const QString& markup)
{
    if (m_fd < 0) {
        return;
    }
    appendField(m_records, tabName);
    m_records.append('\t');
    appendField(m_records, markup);
    m_records.append('\n');
    if (!m_holding || m_records.size() >= HeldBytesLimit) {
        writeOut();
    }
}

void LineTrace::hold()
{
    m_holding = true;
}

void LineTrace::release()
{
    m_holding = false;
    writeOut();
}

void LineTrace::writeOut()
{
    if (m_fd >= 0 && !m_records.isEmpty()) {
        // O_APPEND: each write lands whole at the end, records of a write together.
        (void)writeAll(m_fd, m_records.constData(), static_cast<std::size_t>(m_records.size()));
    }
    m_records.resize(0); // keeps its room (clear() would free it)
}

} // namespace tavlo
