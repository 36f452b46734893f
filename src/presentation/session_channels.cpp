#include "presentation/session_channels.h"

#include "irc/channel_name.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"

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
    sendPart(m_session, m_session.nameBytes(channel));
    return true;
}

void SessionChannels::joinChannel(const QString& name)
{
    sendJoin(m_session, m_session.nameBytes(name));
}

} // namespace tavlo
