/*
 * Recognises, unwraps and builds \1-delimited action and VERSION texts without keeping any state;
 * actionBody doesn't check the marker itself, so isAction must come first, while versionReply
 * makes its own check.
 */
#include "irc/ctcp.h"

namespace tavlo::ctcp {

namespace {

constexpr QStringView ActionMarker = u"\1ACTION ";
constexpr QStringView VersionMarker = u"\1VERSION";
constexpr QChar Mark = QChar(Delimiter);
static_assert(ActionMarker.size() == ActionOpening.size());

} // namespace

bool isAction(QStringView text)
{
    return text.startsWith(ActionMarker, Qt::CaseSensitive);
}

bool isAction(QByteArrayView bytes)
{
    return bytes.startsWith(ActionOpening);
}

QString actionBody(QStringView text)
{
    QStringView body = text.mid(ActionMarker.size());
    // A single remaining unit is kept, closed or not: "\1ACTION x" gives "x".
    if (body.size() > 1) {
        body.chop(1);
    }
    return body.toString();
}

QString frameAction(QStringView text)
{
    QString framed = ActionMarker.toString();
    framed += text;
    framed += Mark;
    return framed;
}

bool isVersion(QStringView text)
{
    return text.startsWith(VersionMarker, Qt::CaseSensitive);
}

std::optional<QString> versionReply(QStringView text)
{
    const qsizetype start = VersionMarker.size() + 1;
    // The bare request "\1VERSION\1" is 9 units, equal to start, so it is no reply; "\1VERSION
    // x\1" has 11, leaving 11 - 9 - 1 = 1 unit, "x".
    if (text.size() <= start || !isVersion(text)) {
        return std::nullopt;
    }
    return text.mid(start, text.size() - start - 1).toString();
}

QString frameVersionReply(QStringView text)
{
    QString framed = VersionMarker.toString();
    framed += u' ';
    framed += text;
    framed += Mark;
    return framed;
}

} // namespace tavlo::ctcp
