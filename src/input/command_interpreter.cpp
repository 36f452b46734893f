#include "input/command_interpreter.h"

#include "catalogue/catalogue.h"
#include "input/command_support.h"
#include "input/command_table.h"
#include "irc/channel_name.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/printer.h"
#include "presentation/send_queue.h"
#include "tabs/tab_list.h"

#include <optional>

namespace tavlo {

namespace {

using commands::Line;

constexpr bool isCommandCharacter(QChar c)
{
    return c == u'/' || c == u',' || c == u'.';
}

/// True when the outgoing code page cannot hold a character of `text`; then says which in
/// the current tab, in red, instead of letting the converter send "?" for it.
bool refusedForCodePage(const Line& l, const QString& text)
{
    const std::optional<codepage::Unencodable> bad =
        codepage::findUnencodable(text, l.session().codePage());
    if (!bad) {
        return false;
    }
    const char32_t c = bad->character;
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const QString shown =
        surrogate ? QString(QChar::ReplacementCharacter) : QString::fromUcs4(&c, 1);
    const QString number =
        QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
    l.context.printer().print(LineKind::TabNotice, l.current,
                              {.text = catalogue::format(Msg::CannotEncode, {shown, number})});
    return true;
}

InputOutcome plainText(const Line& l, const QString& text)
{
    if (l.source == LineSource::AfterConnect) {
        return InputOutcome::Keep; // an after-connect line is no message to whoever is current
    }
    if (commands::isSystemTab(l.current)) {
        return InputOutcome::Beep;
    }
    return commands::sayTo(l, l.current, text);
}

InputOutcome command(const Line& l, const QString& text)
{
    const QString name = commands::commandName(text);
    const commands::CommandRow* row = commands::findCommand(name);
    if (row == nullptr) {
        // Not ours: the server may know it ("/list" sends "list"); its reply says if not.
        return commands::sendLine(l, text.mid(1));
    }
    return row->run(l, text.mid(1 + name.size() + 1));
}

} // namespace

InputOutcome interpretLine(PresentationContext& context, const QString& line, LineSource source)
{
    const QString text = line.left(MaxInterpretedLength);
    if (text.isEmpty()) {
        return InputOutcome::Keep;
    }
    const Line l{context, context.tabs().currentTabName(), source};
    if (l.current.isEmpty() || refusedForCodePage(l, text)) {
        return InputOutcome::Keep;
    }
    // Its replies come back to this tab (WHOIS, WHO, errors, a server's notice).
    if (source == LineSource::Typed) {
        context.connection().replies.typed(text, l.current, QDateTime::currentMSecsSinceEpoch());
    }
    if (text.startsWith(u"//")) {
        return plainText(l, text.mid(1)); // "//text" says "/text"
    }
    // "." and "," begin a command only when one of ours follows: ". hello" is chat.
    if (isCommandCharacter(text.at(0)) &&
        (text.at(0) == u'/' || commands::findCommand(commands::commandName(text)) != nullptr)) {
        return command(l, text);
    }
    return plainText(l, text);
}

void requestCurrentTopic(PresentationContext& context)
{
    const QString channel = context.tabs().currentTabName();
    if (commands::isSystemTab(channel) || channel.size() <= 1 ||
        !isChannelName(channel, context.session().channelTypes())) {
        return;
    }
    const QByteArray bytes = context.session().nameBytes(channel);
    sendPaced(
        context, channel, [bytes](IrcSession& s) { return requestTopic(s, bytes); },
        [&context, channel] {
            context.printer().print(LineKind::Event, channel,
                                    {.text = catalogue::text(Msg::RequestingTopic)});
        });
}

QStringList commandNames()
{
    QStringList names;
    for (const commands::CommandRow& row : commands::commandRows()) {
        names.append(QString::fromUtf16(row.name));
    }
    return names;
}

} // namespace tavlo
