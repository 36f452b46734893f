#include "presentation/own_nick.h"

#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/presentation_context.h"
#include "settings/settings.h"

namespace tavlo {

bool isKeepableNick(QStringView nick, std::size_t byteLength, std::size_t nickLength)
{
    if (nick.isEmpty() || nick.front() == u':') {
        return false;
    }
    for (const QChar c : nick) {
        // A blank would split the NICK line at the next start; control characters would
        // cut it or hide in it.
        if (c.isSpace() || c.category() == QChar::Other_Control || c.unicode() == 0x7F) {
            return false;
        }
    }
    return byteLength <= (nickLength != 0 ? nickLength : UnannouncedNickLength);
}

void adoptOwnNick(PresentationContext& context, const QString& newNick)
{
    Settings& settings = context.settings();
    if (newNick == settings.Nick) {
        return; // nothing to save
    }
    const std::size_t bytes =
        static_cast<std::size_t>(codepage::fromWide(newNick, context.session().codePage()).size());
    if (!isKeepableNick(newNick, bytes, context.control().serverNickLength())) {
        return;
    }
    settings.Nick = newNick;
    context.control().saveSettingsSoon();
}

} // namespace tavlo
