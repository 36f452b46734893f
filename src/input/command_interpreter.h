#pragma once

// Turns one line of user text into protocol lines and local effects: plain text goes to the
// current tab's conversation, a line starting with "/", "," or "." is a command. Window-free:
// what happens to the input box is the caller's, from the returned outcome. UI thread only.

#include "presentation/presentation_context.h"

#include <QString>
#include <QStringList>

namespace tavlo {

/// Longest line the interpreter looks at; the rest is cut off.
inline constexpr qsizetype MaxInterpretedLength = 511;

/// What the caller does with the input box afterwards.
enum class InputOutcome {
    Clear, ///< the line was handled: empty the box
    Beep,  ///< something is missing: the information beep, the text stays for correction
    Keep,  ///< nothing to do, or refused with a line in "System": the text stays, no beep
};

/// Where a line comes from.
enum class LineSource {
    Typed,        ///< the input box
    AfterConnect, ///< the active server's after-connect lines: plain text is not sent
};

/// Interprets one line in the context of the current tab.
InputOutcome interpretLine(PresentationContext& context, const QString& line,
                           LineSource source = LineSource::Typed);

/// "Request Topic": in a channel tab, asks the server for its topic and says so in the tab.
void requestCurrentTopic(PresentationContext& context);

/// The slash commands' names, without "/", each once (what Tab completes after "/").
QStringList commandNames();

} // namespace tavlo
