/*
 * Turns a readable fixture file into the exact bytes a played server sends. serverScript() filters
 * the raw lines first and decodes afterwards through unescaped(), so a line written as \x23 at its
 * start is kept and yields a leading "#".
 */
#include "support/server_script.h"

#include <QFile>
#include <QList>

namespace tavlo::test {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray unescaped(const QByteArray& line)
{
    QByteArray out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // The pair is tested first and consumed whole, so \\x41 stays the four characters \x41.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x' &&
                   hexValue(line[i + 2]) >= 0 && hexValue(line[i + 3]) >= 0) {
            // \xE9 gives 14 * 16 + 9 = 233, one byte.
            out += char(hexValue(line[i + 2]) * 16 + hexValue(line[i + 3]));
            i += 3;
        } else {
            out += line[i];
        }
    }
    return out;
}

} // namespace

QByteArray serverScript(const QString& name)
{
    QFile file(QStringLiteral(TAVLO_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray script;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        script += unescaped(line) + "\r\n";
    }
    return script;
}

} // namespace tavlo::test
