/*
 * Turns the tab list's join and part requests into session commands, and its open and close events
 * into nick monitoring. attach links the object to a context and registers it as the tab watcher;
 * until then tab events are ignored and lines go straight to the session, unpaced.
 */
#include "presentation/session_channels.h"

#include "irc/channel_name.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/presentation_context.h"
#include "presentation/query_monitor.h"
#include "presentation/send_queue.h"

namespace tavlo {

void SessionChannels::attach(PresentationContext& context)
{
    m_context = &context;
    context.tabs().setWatcher(this);
}

void SessionChannels::tabOpened(const QString& name)
{
    if (m_context != nullptr) {
        monitorTabOpened(*m_context, name);
    }
}

void SessionChannels::tabClosed(const QString& name)
{
    if (m_context != nullptr) {
        monitorTabClosed(*m_context, name);
    }
}

bool SessionChannels::isChannel(const QString& name)
{
    return isChannelName(name, m_session.channelTypes());
}

bool SessionChannels::partChannel(const QString& channel)
{
    if (!m_session.isConnected()) {
        return false;
    }
    const QByteArray bytes = m_session.nameBytes(channel);
    // True means the PART was handed over, not that it went out: it may still wait in the queue.
    // The lambda holds its own copy of the bytes, as it can run after this call returns.
    send(channel, [bytes](IrcSession& session) { return sendPart(session, bytes); });
    return true;
}

void SessionChannels::joinChannel(const QString& name)
{
    const QByteArray bytes = m_session.nameBytes(name);
    send(name, [bytes](IrcSession& session) { return sendJoin(session, bytes); });
}

void SessionChannels::send(const QString& tab, const std::function<int(IrcSession&)>& line)
{
    if (m_context != nullptr) {
        sendPaced(*m_context, tab, line);
    } else {
        line(m_session);
    }
}

} // namespace tavlo
