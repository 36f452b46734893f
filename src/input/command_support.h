#pragma once

// What the slash commands share: the line being interpreted with its context, and the small
// steps most commands take (the refusals, the current channel, the first word). Internal to
// the command interpreter. UI thread only.

#include "input/command_interpreter.h"
#include "irc/irc_commands.h"
#include "presentation/send_queue.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace tavlo {

class IrcSession;
class Settings;
class TabList;

namespace commands {

/// True for the exact, case-sensitive name of the "System" tab.
bool isSystemTab(const QString& name);

/// Everything an interpreted line needs, read once.
struct Line {
    PresentationContext& context;
    QString current; ///< the current tab's name
    LineSource source;

    Settings& settings() const;
    IrcSession& session() const;
    TabList& tabs() const;
    /// `text` in the session's code page.
    QByteArray bytes(const QString& text) const;
    /// A channel or nick in the bytes the server sent it in.
    QByteArray name(const QString& text) const;
    /// Sends `text` to `target` through the send queue, in as many lines as the server can
    /// relay; `shown` prints each piece as the own line of `tab`, so each is shown and logged
    /// as a line of its own, and none before it is sent: once it went out (at once or when
    /// its turn came), or with echo-message at its echo (see own_lines.h; `awaitedWithoutLabel`
    /// there). False when nothing could go out.
    bool sendPieces(MessageCommand command, const QString& target, const QString& text,
                    const QString& tab, const std::function<void(const QString& piece)>& shown,
                    bool awaitedWithoutLabel = false) const;
};

/// Sends one line through the send queue, for the current tab; `sent` runs once it went out.
/// What SendQueue::send returns.
int paced(const Line& l, SendQueue::Send line, SendQueue::Sent sent = {});

/// "target message" split at the first blank; false when nothing follows the blank.
bool splitTargetAndText(const QString& argument, QString& target, QString& text);

/// A tab for `name` could not be opened because the list is full; says so in "System".
bool refusedForFullList(const Line& l, const QString& name);

/// `name` with a "#" in front unless it is a channel name already.
QString withChannelMark(const Line& l, const QString& name);

/// The line refused: said in the tab in red, the text stays in the box to be sent later.
InputOutcome notSent(const Line& l);

/// The outcome of a command that sent one line: a line that did not go out is refused.
InputOutcome sentOrRefused(const Line& l, int result);

/// Sends `line` as typed (in the session's code page).
InputOutcome sendLine(const Line& l, const QString& line);

/// The current tab when it is a channel, else empty.
QString currentChannel(const Line& l);

/// The first word of `argument` and the rest after its blank (empty when none).
std::pair<QString, QString> firstWord(const QString& argument);

/// Says `text` to the conversation of `tab` and shows it there as the own message.
InputOutcome sayTo(const Line& l, const QString& tab, const QString& text);

/// Shows how the command `name` is used, in the current tab; the text stays in the box.
InputOutcome usage(const Line& l, const QString& name);

} // namespace commands
} // namespace tavlo
