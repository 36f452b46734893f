/*
 * Builds the markup lines for the tabs and the plain lines for the log by joining string pieces.
 * Tab lines take their time from stamp, which may add a date, and log lines from logStamp, which
 * does not. Some texts are escaped here and others go in as markup, so a caller has to know which
 * form a function expects.
 */
#include "presentation/line_formats.h"

#include "presentation/colour_codes.h"

#include <initializer_list>

namespace tavlo {

namespace {

// The pieces of a line, joined with one allocation.
QString join(std::initializer_list<QStringView> pieces)
{
    qsizetype size = 0;
    for (const QStringView piece : pieces)
        size += piece.size();
    // The pieces are copied here, so temporaries such as escapeMarkup(nick) in a caller's list
    // need to live only until join returns.
    QString line;
    line.reserve(size);
    for (const QStringView piece : pieces)
        line += piece;
    return line;
}

QStringView arrow(bool outgoing)
{
    return outgoing ? QStringView(u"-->") : QStringView(u"<--");
}

// A log line's time: the file it is in names the month, and the lines run in order.
QString logStamp(const LocalClock& clock, QStringView format)
{
    return format.isEmpty() ? timeStamp(clock) : timeStampAs(clock, format);
}

QString stamp(const LocalClock& clock, QStringView format)
{
    const QString time = logStamp(clock, format);
    // A tab line said on another day (history sent again) shows its date before the time.
    const QDate today = clock.today();
    // A clock without a valid current date gives the time alone, as there is nothing to compare
    // the line's date with.
    if (!today.isValid()) {
        return time;
    }
    const QDate said = clock.now().date();
    if (said == today) {
        return time;
    }
    // A line said on 3 November and shown on the 4th starts its stamp with "03.11 ".
    return said.toString(u"dd.MM") + u' ' + time;
}

bool endsNickMention(QChar c)
{
    return c == u' ' || c == u',' || c == u':';
}

} // namespace

// Looks at the start of the text only. For the nick "pal", "Pal, hi" matches, while "pals" and "hi
// pal" do not.
bool highlight(QStringView text, QStringView ownNick)
{
    // Without a nick nothing can name the user.
    const qsizetype n = ownNick.size();
    if (n == 0 || text.size() < n)
        return false;
    if (text.first(n).compare(ownNick, Qt::CaseInsensitive) != 0)
        return false;
    // The size is compared first, so text[n] is read only when a character follows the nick.
    return text.size() == n || endsNickMention(text[n]);
}

// The text goes in unescaped, so it must already be markup when it gets here; the nick is escaped
// here and comes in plain.
QString messageLine(const QString& nick, const QString& text, const QString& ownNick,
                    const LocalClock& clock, QStringView stampFormat)
{
    const QString line =
        join({u"<font color=\"blue\">", escapeMarkup(nick), u" </font><font color=\"gray\">(",
              stamp(clock, stampFormat), u")</font>: ", text});
    // The test reads the bare text, because the finished line begins with a font tag and the
    // sender's nick.
    if (!highlight(text, ownNick))
        return line;
    return highlightedLine(line);
}

// Wraps a finished line without escaping it again, so its inner font tags keep working.
QString highlightedLine(const QString& line)
{
    return join({u"<bgfont color=\"", HighlightColour, u"\">", line, u"</bgfont>"});
}

QString actionLine(const QString& nick, const QString& text, const LocalClock& clock,
                   QStringView stampFormat)
{
    // "* pal waves" reads as the sentence it is; the stamp leads, as on a topic line.
    QStringView body = text;
    // One leading star is taken off because the format below puts its own before the nick. From
    // "pal", "* waves" and "waves" both become "* pal waves".
    if (body.startsWith(u"* ")) {
        body = body.sliced(2);
    } else if (body == u"*") {
        body = {};
    }
    // The blank after the nick is added only when a body follows, so a lone "*" ends right after
    // the nick.
    return join({u"<font color=\"gray\">(", stamp(clock, stampFormat),
                 u")</font> <font color=\"orange\">* ", escapeMarkup(nick),
                 body.isEmpty() ? QStringView() : QStringView(u" "), body, u"</font>"});
}

// Unlike messageLine, this escapes the text too, so a caller must pass it plain; text that is
// already markup would show its tags.
QString noticeLine(const QString& nick, const QString& text, bool outgoing, const LocalClock& clock,
                   QStringView stampFormat)
{
    return join({u"<font color=\"blue\">", arrow(outgoing), u" ", escapeMarkup(nick),
                 u" </font><font color=\"gray\">(", stamp(clock, stampFormat),
                 u")</font>:<font color=\"maroon\"> ", escapeMarkup(text), u"</font>"});
}

QString topicLine(const QString& text, const LocalClock& clock, QStringView stampFormat)
{
    return join({u"<font color=\"blue\">(", stamp(clock, stampFormat),
                 u")</font>: <font color=\"purple\">", escapeMarkup(text), u"</font>"});
}

QString statusLine(const QString& text)
{
    return join({u"<font color=\"red\">", escapeMarkup(text), u"</font>"});
}

QString plainLine(const QString& text)
{
    return escapeMarkup(text);
}

QString eventLine(const QString& text)
{
    return join({u"<font color=\"green\">", escapeMarkup(text), u"</font>"});
}

// Carries no time stamp, and the text must arrive as markup.
QString otherTargetLine(const QString& nick, const QString& text)
{
    return join({u"<font color=\"green\">", escapeMarkup(nick), u":", text, u"</font>"});
}

// Nothing is escaped because the log holds plain text, so the caller has to pass the unescaped
// form here even where messageLine got markup.
QString logMessageLine(const QString& nick, const QString& text, const LocalClock& clock,
                       QStringView stampFormat)
{
    return join({nick, u" (", logStamp(clock, stampFormat), u"): ", text});
}

QString logTimedLine(const QString& text, const LocalClock& clock, QStringView stampFormat)
{
    return join({u"(", logStamp(clock, stampFormat), u"): ", text});
}

// Uses the same arrows as noticeLine, so a notice points the same way in the tab and in the log.
QString logNoticeLine(const QString& nick, const QString& text, bool outgoing,
                      const LocalClock& clock, QStringView stampFormat)
{
    return join({arrow(outgoing), u" ", nick, u" (", logStamp(clock, stampFormat), u"): ", text});
}

QString logPlainLine(const QString& text)
{
    return text;
}

} // namespace tavlo
