#pragma once

// MONITOR for the nicks of the open query tabs: the server tells when each comes online or
// goes offline (730/731), and the tab strip shows it. The nicks are asked for once the 005
// that offers MONITOR comes, one by one as query tabs open, and dropped as they close; each
// connection starts again from none. UI thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace tavlo {

class PresentationContext;
struct IrcEvent;

/// What the server of this connection watches for the client.
struct MonitorState {
    /// MONITOR's limit as the 005 told it (ServerSupport::NoMonitorLimit: any number);
    /// absent while the server offers no MONITOR.
    std::optional<std::size_t> limit;
    /// The nicks the server was asked to watch on this connection, as they were sent.
    QStringList nicks;
};

/// The longest line the client sends, CR LF included.
inline constexpr std::size_t MonitorLineLimit = 512;

/// "MONITOR <sign> a,b,..." lines (without CR LF) holding the nicks in order, as few as fit
/// `limit` bytes each with their CR LF. A nick too long for any line is left out.
std::vector<QByteArray> monitorLines(char sign, const std::vector<QByteArray>& nicks,
                                     std::size_t limit = MonitorLineLimit);

/// The MONITOR support as of the event being handled (a 005, or a new attempt with none):
/// the first offer on a connection asks for the nicks of every open query tab, as many as
/// the limit lets; no offer forgets what was watched.
void takeMonitorSupport(PresentationContext& context, std::optional<std::size_t> limit);
/// The tab `name` opened: a query's nick is watched while the server offers MONITOR and
/// has room.
void monitorTabOpened(PresentationContext& context, const QString& name);
/// The tab `name` closed: a watched nick is dropped from the server's list.
void monitorTabClosed(PresentationContext& context, const QString& name);
/// 734: the server's list is full; the nicks it names are not watched. One System line.
void showMonitorListFull(PresentationContext& context, const IrcEvent& event);
/// The connection ended: nothing is watched, and no query tab knows its nick's state.
void forgetMonitoring(PresentationContext& context);

} // namespace tavlo
