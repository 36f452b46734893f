/*
 * Sends the user's own lines and matches what the server answers to the line that caused it. A
 * line goes out through sendOwnLine, which shows it at once, files it in the connection's ownLines
 * under a label, or files it without one. Later events look it up there: echoes show it, refusals
 * and answers without an echo are reported in its tab. Taking a line out of the table ends its
 * wait, so it is told of once. dropUnansweredLines reports what is left when the connection ends.
 */
#include "presentation/own_lines.h"

#include "catalogue/catalogue.h"
#include "irc/ctcp.h"
#include "irc/irc_session.h"
#include "irc/server_time.h"
#include "presentation/printer.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <optional>

namespace tavlo {

namespace {

/// The line as the user knows it: an action as "* text".
QString typedText(const OwnLine& line)
{
    return ctcp::isAction(line.text) ? QStringLiteral("* ") + ctcp::actionBody(line.text)
                                     : line.text;
}

/// Where a word about `line` goes: its tab, or "System" once that is closed.
void tellAbout(PresentationContext& context, const OwnLine& line, const QString& text)
{
    if (context.tabs().findTab(line.tab) >= 0) {
        context.printer().print(LineKind::Status, line.tab, {.text = text});
    } else {
        context.printer().printSystem(LineKind::Status, {.text = text});
    }
}

// The nick is compared under the server's case mapping, so an echo that spells it in another case
// still counts. The text is not compared; the label has already picked the line.
bool isOwnEcho(PresentationContext& context, const IrcEvent& event)
{
    return (event.type == IrcEventType::PrivateMessage || event.type == IrcEventType::Notice) &&
           !event.nick.isEmpty() &&
           sameName(event.nick, context.settings().Nick, context.session().caseMapping());
}

/// The server's reason when `event` is an error: a numeric 400-599 or a FAIL.
std::optional<QString> refusalReason(const IrcEvent& event)
{
    const qsizetype count = event.params.size();
    if (event.type == IrcEventType::StandardReply) {
        if (event.target != u"FAIL" || count == 0) {
            return std::nullopt;
        }
        return event.params[count - 1];
    }
    if (event.type != IrcEventType::StatusText || event.command.size() != 3) {
        return std::nullopt;
    }
    bool isNumber = false;
    const int number = event.command.toInt(&isNumber);
    if (!isNumber || number < 400 || number > 599) {
        return std::nullopt;
    }
    if (count > 0) {
        return event.params[count - 1];
    }
    return event.rawText.value_or(event.command);
}

} // namespace

bool echoesOwnLines(const ConnectionState& state)
{
    return state.capInUse(u"echo-message");
}

bool labelsOwnLines(const ConnectionState& state)
{
    // Labels need the echo as well. Without echo-message the server acknowledges a delivered line
    // with a bare ACK, which handleLabelAck would report as not passed on.
    return echoesOwnLines(state) && state.capInUse(u"labeled-response");
}

int sendOwnLine(PresentationContext& context, IrcSession& session, const OwnLineOut& out)
{
    ConnectionState& state = context.connection();
    const auto sendPlain = [&] {
        return out.command == MessageCommand::Notice ? sendNotice(session, out.target, out.piece)
                                                     : sendPrivmsg(session, out.target, out.piece);
    };
    if (!echoesOwnLines(state)) {
        const int result = sendPlain();
        if (result >= 0 && out.line.show) {
            out.line.show(out.line.text);
        }
        return result;
    }
    if (labelsOwnLines(state)) {
        // The line is filed before the send because the label it gets is part of what is sent. A
        // failed send takes it out again, or it would later be reported as unanswered.
        const QByteArray label = state.ownLines.add(out.line);
        const int result =
            sendTaggedMessage(session, "label=" + label, out.command, out.target, out.piece);
        if (result < 0) {
            state.ownLines.take(QString::fromLatin1(label)); // it never went
        }
        return result;
    }
    const int result = sendPlain();
    // Without a label the line is filed after a successful send, so a failure leaves nothing to
    // undo. Lines not marked awaitedWithoutLabel are left to the ordinary handling of their echo.
    if (result >= 0 && out.awaitedWithoutLabel) {
        state.ownLines.addUnlabeled(out.line);
    }
    return result;
}

bool answerToOwnLine(PresentationContext& context, IrcEvent& event)
{
    LabelTable& table = context.connection().ownLines;
    if (table.isEmpty() || event.tags.isEmpty() || event.type == IrcEventType::Batch ||
        event.type == IrcEventType::LabelAck) {
        return false; // batches and ACKs have handlers of their own
    }
    // A label on the event itself means this one line is the whole answer. Inside a batch the
    // label stands on the line that opened it, so it is found through the batch reference and more
    // lines may follow.
    bool direct = true;
    QString label = tagValue(event.tags, u"label").value_or(QString());
    if (label.isEmpty()) {
        direct = false;
        label = table.batchLabel(tagValue(event.tags, u"batch").value_or(QString()));
    }
    if (!table.isPending(label)) {
        return false; // not ours, or answered already: as any line
    }
    if (isOwnEcho(context, event)) {
        // The line is taken before its tab is checked, so an echo for a closed tab is not reported
        // as missing later. isPending above is why the result is used without a test.
        std::optional<OwnLine> line = table.take(label);
        if (context.tabs().findTab(line->tab) < 0) {
            return false; // its tab was closed meanwhile: shown where an echo goes
        }
        const qsizetype count = event.params.size();
        line->show(count >= 2 ? event.params[count - 1] : QString());
        return true;
    }
    if (const std::optional<QString> reason = refusalReason(event)) {
        // Taking the line here also keeps the end of a surrounding batch from reporting it a
        // second time.
        const std::optional<OwnLine> line = table.take(label);
        tellAbout(context, *line,
                  catalogue::format(Msg::OwnLineRefused, {*reason, typedText(*line)}));
        return true;
    }
    if (direct) {
        // The whole answer, and no echo in it: the server kept the line to itself.
        const std::optional<OwnLine> line = table.take(label);
        tellAbout(context, *line, catalogue::format(Msg::OwnLineNotPassedOn, {typedText(*line)}));
    }
    // The event itself is still shown by its usual handler. A batched line that is neither echo
    // nor refusal leaves the own line pending, and noteLabeledBatch settles it when the batch
    // ends.
    return false;
}

bool showAwaitedEcho(PresentationContext& context, const IrcEvent& event, const QString& text)
{
    LabelTable& table = context.connection().ownLines;
    if (table.isEmpty()) {
        return false;
    }
    // A match is removed even when its tab is gone; the echo then takes the ordinary path.
    const std::optional<OwnLine> line =
        table.takeUnlabeled(event.target, text, context.session().caseMapping());
    if (!line || context.tabs().findTab(line->tab) < 0) {
        return false;
    }
    line->show(text);
    return true;
}

void handleLabelAck(PresentationContext& context, IrcEvent& event)
{
    const std::optional<QString> label = tagValue(event.tags, u"label");
    if (!label) {
        return;
    }
    if (const std::optional<OwnLine> line = context.connection().ownLines.take(*label)) {
        tellAbout(context, *line, catalogue::format(Msg::OwnLineNotPassedOn, {typedText(*line)}));
    }
}

void noteLabeledBatch(PresentationContext& context, const IrcEvent& event)
{
    // A reference needs its sign and at least one character of id, as in "+a".
    if (event.params.isEmpty() || event.params.view(0).size() < 2) {
        return;
    }
    LabelTable& table = context.connection().ownLines;
    const QStringView reference = event.params.view(0);
    const QStringView id = reference.sliced(1);
    if (reference.front() == u'+') {
        if (event.params.size() > 1 && event.params.view(1) == u"labeled-response") {
            table.openBatch(id, tagValue(event.tags, u"label").value_or(QString()), false);
        } else {
            // A batch of another type inherits the label of the batch around it. With "+a
            // labeled-response" labelled L, a "+b" tagged batch=a is filed under L too, so an echo
            // inside b still finds its line.
            const QString outer =
                table.batchLabel(tagValue(event.tags, u"batch").value_or(QString()));
            table.openBatch(id, outer, true);
        }
        return;
    }
    if (reference.front() != u'-') {
        return;
    }
    const QString label = table.closeBatch(id);
    // An echo or refusal inside the batch has already taken the line, so nothing is found here and
    // nothing is reported.
    if (const std::optional<OwnLine> line = table.take(label)) {
        // The answer is complete and held no echo.
        tellAbout(context, *line, catalogue::format(Msg::OwnLineNotPassedOn, {typedText(*line)}));
    }
}

void dropUnansweredLines(PresentationContext& context)
{
    for (const OwnLine& line : context.connection().ownLines.clear()) {
        tellAbout(context, line, catalogue::format(Msg::OwnLineUnanswered, {typedText(line)}));
    }
}

} // namespace tavlo
