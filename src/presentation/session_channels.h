#pragma once

// The tab list's channel requests carried out on the session, in its code page.
// UI thread only.

#include "tabs/tab_list.h"

namespace tavlo {

class IrcSession;

class SessionChannels final : public TabChannels {
public:
    explicit SessionChannels(IrcSession& session) : m_session(session) {}

    /// Sends PART while connected.
    bool isChannel(const QString& name) override;
    bool partChannel(const QString& channel) override;
    /// Sends JOIN.
    void joinChannel(const QString& name) override;

private:
    IrcSession& m_session;
};

} // namespace tavlo
