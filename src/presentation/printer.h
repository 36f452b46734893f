#pragma once

// The one way a line reaches a tab: from its kind and fields it makes the tab's markup, the
// log file's line (when Logging is on and the kind is logged) and the trace record together,
// so that the three can never disagree. UI thread only.

#include "presentation/line_history.h"
#include "presentation/line_kinds.h"

#include <QString>

namespace tavlo {

class ChatLog;
class Settings;
class EventTags;
class TabList;
struct Tab;

/// What printing a line did.
struct PrintOutcome {
    const Tab* shown = nullptr; ///< the tab that got the line; null when it has none
    bool namesUser = false;     ///< someone else's message or action that names the user
};

/// Gets every line a tab was given, as the tab is spelled and as markup (the --trace-lines
/// file; a test's record). UI thread only.
class ShownLineSink {
public:
    virtual ~ShownLineSink() = default;
    virtual void lineShown(const QString& tabName, const QString& markup) = 0;
};

class Printer {
public:
    /// Reads `Logging`, `Nick`, `Highlights` and `TimeStampFormat` from `settings` at each
    /// line. The three must outlive it.
    Printer(TabList& tabs, ChatLog& log, const Settings& settings);

    /// Where shown lines are reported as well; null: nowhere.
    void setTrace(ShownLineSink* sink) { m_trace = sink; }

    /// Shows a line of `kind` in `tab` and logs it to that tab's file. A tab that does not
    /// exist drops the line but not the log line; "System" is never logged.
    /// A line the user does not see raises the tab's activity by its kind (a highlight when
    /// it names the user).
    PrintOutcome print(LineKind kind, const QString& tab, const LineFields& fields);
    /// The same, logged to the file of `logTab` instead (none when it is empty).
    PrintOutcome print(LineKind kind, const QString& tab, const LineFields& fields,
                       const QString& logTab);
    /// A line in "System" (never logged).
    PrintOutcome printSystem(LineKind kind, const LineFields& fields);

    /// The clock of the lines' time stamps and the log files.
    const LocalClock& clock() const;

    /// The lines printed until endEvent() belong to the event with `tags`: they carry its
    /// server time, and its history batch and message id decide whether they are shown
    /// dimmed, logged, or dropped as shown already.
    void beginEvent(const EventTags& tags);
    void endEvent();
    /// The event being handled (default: said now, live, no id).
    const LineOrigin& origin() const { return m_origin; }
    /// The batches, log marks and message ids behind the origins.
    LineHistory& history() { return m_history; }
    /// The key of `tab`'s log mark and message ids: the server and the name, case folded as
    /// the tabs are found (logMarkKey).
    QString markKey(const QString& tab) const;

private:
    /// False when the line of a message kind repeats a message id `tab` shows already.
    bool firstShowing(LineKind kind, const QString& tab);
    /// True when a logged line of the current event goes to the log of mark `key`.
    bool logsNow(const QString& key) const;

    TabList& m_tabs;
    ChatLog& m_log;
    const Settings& m_settings;
    ShownLineSink* m_trace = nullptr;
    LineClock m_lineClock;
    LineHistory m_history;
    LineOrigin m_origin;
    /// Tabs that took the current event's message id (a second line of it there is shown).
    QStringList m_idTakenBy;
    /// The last mark key made, and what it was made of.
    mutable QString m_keyTab;
    mutable QString m_keyServer;
    mutable CaseMapping m_keyMapping = DefaultCaseMapping;
    mutable QString m_key;
};

} // namespace tavlo
