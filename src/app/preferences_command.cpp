#include "app/preferences_command.h"

#include "catalogue/catalogue.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/app_paths.h"
#include "platform/codepage.h"
#include "presentation/line_formats.h"
#include "presentation/printer.h"
#include "presentation/send_queue.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <QFileInfo>

namespace tavlo {

PreferencesBefore rememberPreferences(const Settings& settings)
{
    return PreferencesBefore{settings.ff, settings.fs, settings.Nick, settings.Theme};
}

bool preferencesClosed(PresentationContext& context, const PreferencesBefore& before)
{
    Settings& settings = context.settings();
    if (!settings.save()) {
        // The sheet's values stay in effect (and go with the next save that works); only
        // the user must know they are not on disk.
        context.printer().printSystem(
            LineKind::Status,
            {.text = catalogue::format(Msg::SettingsNotSaved,
                                       {QFileInfo(paths::settingsFile()).absolutePath()})});
    }

    // A new pace holds from the next line on; the lines waiting keep their order.
    context.sendQueue().setPace(settings.SendPace);

    ConnectionState& state = context.connection();
    IrcSession& session = context.session();
    if (!state.connected && !state.connecting) {
        // A connection that is up (or under way) keeps the page it was made with.
        session.setCodePage(settings.activeServer().CodePage);
    }

    if (state.connected && settings.Nick != before.nick) {
        const QByteArray nick = codepage::fromWide(settings.Nick, session.codePage());
        if (state.registered.load()) {
            // The server's confirmation sets Nick again and saves. Like a typed /nick, it
            // waits its turn behind the lines already waiting.
            settings.Nick = before.nick;
            sendPaced(context, context.tabs().currentTabName(),
                      [nick](IrcSession& s) { return sendNick(s, nick); });
        } else {
            sendNick(session, nick);
            session.setOwnNick(nick);
        }
    }

    if (settings.ff != before.ff || settings.fs != before.fs) {
        context.tabs().applyChatFont();
        return true;
    }
    return false;
}

} // namespace tavlo
