#include "app/line_trace.h"

#include <QFile>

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
    m_file = std::fopen(QFile::encodeName(path).constData(), "ae");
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
