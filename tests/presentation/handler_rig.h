#pragma once

// One handler case's world: a fresh test context with Logging on into a folder of its own,
// the nick "tom", sounds and the private notification switched on, and helpers that drive
// a server line's event through the dispatcher and read back the lines, the log files and
// the tabs.

#include "irc/event_conversion.h"
#include "logging/chat_log.h"
#include "presentation/event_dispatcher.h"
#include "presentation/test_context.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <string_view>

namespace tavlo::test {

class HandlerRig {
public:
    static constexpr std::uint32_t Utf8 = 65001;

    HandlerRig() : logDir(makeTempDir(QStringLiteral("logs")))
    {
        context.session().setCodePage(Utf8);
        Settings& s = context.settingsRecord;
        s.Nick = QStringLiteral("tom");
        s.Logging = true;
        s.NewMsgSound = true;
        s.SndFile = QStringLiteral("message.wav");
        s.PvtMsgSound = true;
        s.PvtSndFile.clear();
        s.PvtBalloon = true;
        context.log.setLogFolder(logDir);
    }

    /// Opens the tabs after "System" and selects `current` (empty: "System" stays current).
    void openTabs(std::initializer_list<const char*> names, const char* current = nullptr)
    {
        for (const char* name : names) {
            context.tabList.openTab(QString::fromUtf8(name));
        }
        if (current != nullptr) {
            context.tabList.selectTabByName(QString::fromUtf8(current));
        } else {
            context.tabList.selectTab(0);
        }
        context.host.traced.clear();
    }

    /// Opens channels "#1", "#2", ... until MaxTabs tabs are open.
    void fillTabs()
    {
        for (int i = 1; context.tabList.count() < MaxTabs; ++i) {
            context.tabList.openTab(u'#' + QString::number(i));
        }
        context.tabList.selectTab(0);
        context.host.traced.clear();
    }

    /// Dispatches the event a server line from `nick` makes: `raw` is the parameter text
    /// (after the target for PRIVMSG and NOTICE, whose target is `target`).
    void deliver(IrcEventType type, const char* nick, const char* target, const char* raw)
    {
        IrcMessage message;
        message.nick = nick;
        message.target = target;
        splitParams(raw, message);
        IrcEvent event;
        event.type = type;
        fillLineEvent(event, message, raw, context.session().textDecoder());
        if (type == IrcEventType::NickChange && raw != nullptr) {
            // As the worker's NICK row does: the new nick's channels, from the rig's table.
            std::string_view newNick(raw);
            if (newNick.starts_with(':')) {
                newNick.remove_prefix(1);
            }
            context.membership.channelsOfNick(newNick, context.session().codePage(),
                                              event.channels);
        }
        dispatchEvent(context, &event);
    }

    /// A producer-made event (no message), as the parser's QUIT makes them.
    void deliverQuit(const char* nick, const char* channel, const char* text)
    {
        IrcEvent event;
        event.type = IrcEventType::ChannelQuit;
        event.nick = QString::fromUtf8(nick);
        event.target = QString::fromUtf8(channel);
        event.text = QString::fromUtf8(text);
        dispatchEvent(context, &event);
    }

    /// Every line a tab was given since the last call, as "tab\tmarkup".
    QStringList takeLines()
    {
        QStringList out = context.host.traced;
        context.host.traced.clear();
        return out;
    }

    /// Every line in the log folder as "tab\tline", tab by tab in file-name order, each
    /// file's header checked and left out.
    QStringList logLines() const
    {
        QStringList out;
        const QString suffix =
            context.clock.now().date().toString(QStringLiteral("-MM-yy")) + QStringLiteral(".txt");
        for (const QString& file : QDir(logDir).entryList(QDir::Files, QDir::Name)) {
            QFile f(logDir + u'/' + file);
            if (!f.open(QIODevice::ReadOnly)) {
                out << QStringLiteral("unreadable:") + file;
                continue;
            }
            QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
            const QString tab = file.endsWith(suffix) ? file.chopped(suffix.size()) : file;
            if (lines.isEmpty() || !lines.front().startsWith(QStringView(LogHeaderText)) ||
                lines.back() != QString()) {
                out << QStringLiteral("malformed:") + file;
                continue;
            }
            for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
                out << tab + u'\t' + lines[i];
            }
        }
        return out;
    }

    /// `pattern` with TIME replaced by the pinned time stamp.
    QString withTime(const QString& pattern) const
    {
        return QString(pattern).replace(QStringLiteral("TIME"), timeStamp(context.clock));
    }
    QStringList withTime(const QStringList& patterns) const
    {
        QStringList out;
        for (const QString& p : patterns) {
            out << withTime(p);
        }
        return out;
    }

    /// The open tabs' names in order.
    QStringList tabNames() const
    {
        QStringList out;
        for (int i = 0; i < context.tabList.count(); ++i) {
            out << context.tabList.tabNameAt(i);
        }
        return out;
    }

    TestContext context;
    const QString logDir;
};

} // namespace tavlo::test
