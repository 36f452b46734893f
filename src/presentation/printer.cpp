#include "presentation/printer.h"

#include "irc/event_fields.h"
#include "logging/chat_log.h"
#include "presentation/highlight.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <string>

namespace tavlo {

Printer::Printer(TabList& tabs, ChatLog& log, const Settings& settings)
    : m_tabs(tabs), m_log(log), m_settings(settings), m_lineClock(log.clock())
{
}

namespace {

/// Lines whose server time and id matter: what people said, not what Tavlo says of them.
bool isMessageKind(LineKind kind)
{
    return kind == LineKind::Message || kind == LineKind::Action || kind == LineKind::Notice ||
           kind == LineKind::OwnNotice;
}

/// History keeps its layout but takes one dim colour, so it never reads as said now. The
/// text inside is escaped, so every "<font color=" here is a tag.
QString dimmed(const QString& markup)
{
    static const QString Open = QStringLiteral("<font color=\"");
    QString out = QStringLiteral("<font color=\"gray\">");
    out.reserve(markup.size() + 32);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = markup.indexOf(Open, from);
        if (at < 0) {
            break;
        }
        const qsizetype end = markup.indexOf(u'"', at + Open.size());
        if (end < 0) {
            break;
        }
        out += QStringView(markup).sliced(from, at - from);
        out += u"<font color=\"gray\"";
        from = end + 1;
    }
    out += QStringView(markup).sliced(from);
    out += u"</font>";
    return out;
}

} // namespace

QString Printer::markKey(const QString& tab) const
{
    // A flood logs line after line to one tab: its key is made once.
    const QString& server = m_settings.activeServer().Server;
    const CaseMapping mapping = m_tabs.caseMapping();
    if (tab != m_keyTab || server != m_keyServer || mapping != m_keyMapping) {
        m_keyTab = tab;
        m_keyServer = server;
        m_keyMapping = mapping;
        m_key = logMarkKey(server, tab, mapping);
    }
    return m_key;
}

void Printer::beginEvent(const EventTags& tags)
{
    m_idTakenBy.clear();
    // Keys are folded as the tabs are found for this event.
    m_history.marks().setCaseMapping(m_tabs.caseMapping());
    if (tags.isEmpty()) {
        // Most lines of most servers: said now, live, without an id; no clock read.
        m_origin = LineOrigin{};
        m_lineClock.setLineTime(0);
        return;
    }
    m_origin = m_history.originOf(tags, m_log.clock().now().toMSecsSinceEpoch());
    m_lineClock.setLineTime(m_origin.timeMs);
}

void Printer::endEvent()
{
    m_origin = LineOrigin{};
    m_lineClock.setLineTime(0);
}

bool Printer::firstShowing(LineKind kind, const QString& tab)
{
    if (m_origin.msgid.isEmpty() || !isMessageKind(kind)) {
        return true;
    }
    const QString key = markKey(tab);
    if (m_idTakenBy.contains(key)) {
        return true;
    }
    if (!m_history.acceptMessageId(key, m_origin.msgid)) {
        return false;
    }
    m_idTakenBy.append(key);
    return true;
}

bool Printer::logsNow(const QString& key) const
{
    if (!m_origin.history) {
        return true;
    }
    // History not newer than what was logged when it began was logged then.
    const std::int64_t said =
        m_origin.timeMs != 0 ? m_origin.timeMs : m_log.clock().now().toMSecsSinceEpoch();
    return newerThanMark(said, m_origin.msgid,
                         m_history.markAtHistoryStart(m_origin.historySlot, key));
}

PrintOutcome Printer::print(LineKind kind, const QString& tab, const LineFields& fields)
{
    return print(kind, tab, fields, tab);
}

PrintOutcome Printer::print(LineKind kind, const QString& tab, const LineFields& fields,
                            const QString& logTab)
{
    const LocalClock& clock = m_lineClock;
    if (!firstShowing(kind, logTab.isEmpty() ? tab : logTab)) {
        return {}; // the tab shows this message already (history overlapping what came live)
    }
    // The log does not wait for the tab: a channel without one is still logged.
    if (m_settings.Logging && isLogged(kind) && !logTab.isEmpty()) {
        // The file is named after the tab as it was opened, not after however the server
        // spells the name in this line: "Bob", "bob" and "BOB" are one tab and one file.
        const int index = m_tabs.findTab(logTab);
        const QString name = index >= 0 ? m_tabs.tabNameAt(index) : logTab;
        if (name != QStringView(SystemTabName)) {
            const bool message = isMessageKind(kind);
            const QString key = message || m_origin.history ? markKey(name) : QString();
            if (logsNow(key)) {
                // The file of the month the line was said in.
                const QDateTime said = clock.now();
                m_log.writeLogLine(name,
                                   lineLogText(kind, fields, clock, m_settings.TimeStampFormat),
                                   said.date());
                if (message) {
                    m_history.marks().raise(key, said.toMSecsSinceEpoch(), m_origin.msgid);
                }
            }
        }
    }
    const QString& ownNick = m_settings.Nick;
    // The user's own lines come as the kind they answer: they never name the user to them.
    // History was said while the user was away: it names nobody now.
    const bool namesUser = !m_origin.history && maySayUserName(kind) &&
                           fields.nick.compare(ownNick, Qt::CaseInsensitive) != 0 &&
                           tavlo::namesUser(fields.text, ownNick, m_settings.Highlights);
    QString markup =
        lineMarkup(kind, fields, {ownNick, namesUser, m_settings.TimeStampFormat}, clock);
    if (m_origin.history) {
        markup = dimmed(markup);
    }
    // History neither marks its tab unseen.
    const Tab* shown =
        m_tabs.addLineToTab(tab, markup, lineActivity(kind, namesUser), !m_origin.history);
    if (shown != nullptr && m_trace != nullptr) {
        m_trace->lineShown(shown->name, markup);
    }
    return {shown, namesUser};
}

PrintOutcome Printer::printSystem(LineKind kind, const LineFields& fields)
{
    // The name's own characters, not a copy: a burst of status lines makes one per line.
    static_assert(std::char_traits<char16_t>::length(SystemTabName) == 6);
    const QString system = QString::fromRawData(reinterpret_cast<const QChar*>(SystemTabName), 6);
    return print(kind, system, fields, QString());
}

const LocalClock& Printer::clock() const
{
    return m_log.clock();
}

} // namespace tavlo
