#include "presentation/session_channels.h"

#include "irc/channel_name.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"

namespace tavlo {

bool SessionChannels::isChannel(const QString& name)
{
    return isChannelName(name, m_session.channelTypes());
}

bool SessionChannels::partChannel(const QString& channel)
{
    if (!m_session.isConnected()) {
        return false;
    }
    sendPart(m_session, codepage::fromWide(channel, m_session.codePage()));
    return true;
}

void SessionChannels::joinChannel(const QString& name)
{
    sendJoin(m_session, codepage::fromWide(name, m_session.codePage()));
}

} // namespace tavlo
