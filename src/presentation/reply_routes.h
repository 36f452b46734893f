#pragma once

// Which tab a server reply belongs in: the one a request was typed in. A typed command is
// noted with the tab; a WHOIS or WHO reply for it, an error the server gives it (421
// "Unknown command" and the others from 400 to 599) and a server notice that answers it go
// to that tab for a few seconds; anything else goes to "System" as before. Window-free;
// UI thread only.

#include <QString>
#include <QStringList>

#include <deque>

namespace tavlo {

class ReplyRoutes {
public:
    /// How long after a command its replies are still taken for answers to it.
    static constexpr qint64 AnswerWindowMs = 10000;
    /// Requests remembered at once; the oldest gives way.
    static constexpr std::size_t MaxPending = 8;

    /// A line typed in `tab` ("/whois bob", "/quote WHO #c", "/frobnicate") at `nowMs`:
    /// notes the server command it sends and its first argument.
    void typed(const QString& line, const QString& tab, qint64 nowMs);

    /// The tab a numeric reply (`numeric`, its parameters with the own nick first) goes to;
    /// empty for "System" (no request of the user's is waiting for it).
    QString tabForReply(const QString& numeric, const QStringList& params, qint64 nowMs);

    /// The tab a notice from the server (not from a user) goes to; empty for "System".
    QString tabForServerNotice(qint64 nowMs);

    /// The tab a names reply for `channel` goes to: that of a typed NAMES asking for it (or
    /// for every channel); empty when none asked, as for the client's own NAMES.
    QString tabForNames(const QString& channel, qint64 nowMs);

    /// The end of the names of `channel` ("*" after all of them): the typed NAMES it ends is
    /// answered, so later names replies (a refresh of the users list) are not taken for it.
    void namesEnded(const QString& channel);

    /// Forgets every request (a new connection).
    void clear() { m_pending.clear(); }

private:
    struct Request {
        QString command;  ///< the server command, upper case ("WHOIS")
        QString argument; ///< its first argument
        QString tab;
        qint64 atMs = 0;
        bool talk = false; ///< says something to someone: no server notice answers it
    };
    void dropExpired(qint64 nowMs);
    /// The latest request of `command` (any when empty) whose argument is `argument` (any
    /// when empty), or null.
    const Request* latest(const QString& command, const QString& argument) const;

    std::deque<Request> m_pending;
};

} // namespace tavlo
