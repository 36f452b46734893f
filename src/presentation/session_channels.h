#pragma once

// The tab list's channel requests carried out on the session, in its code page, and the
// server's watch over the nicks of its query tabs. UI thread only.

#include "tabs/tab_list.h"

#include <functional>

namespace tavlo {

class IrcSession;
class PresentationContext;

class SessionChannels final : public TabChannels, public TabWatcher {
public:
    explicit SessionChannels(IrcSession& session) : m_session(session) {}
    /// From now on the JOIN and PART lines wait their turn in the context's send queue, and
    /// the server watches the nicks of the context's query tabs as they open and close.
    void attach(PresentationContext& context);

    /// Sends PART while connected.
    bool isChannel(const QString& name) override;
    bool partChannel(const QString& channel) override;
    /// Sends JOIN.
    void joinChannel(const QString& name) override;
    /// MONITOR + / - for a query tab's nick.
    void tabOpened(const QString& name) override;
    void tabClosed(const QString& name) override;

private:
    void send(const QString& tab, const std::function<int(IrcSession&)>& line);

    IrcSession& m_session;
    PresentationContext* m_context = nullptr;
};

} // namespace tavlo
