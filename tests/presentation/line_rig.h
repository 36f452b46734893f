#pragma once

// A handler rig fed with whole server lines: each goes through the real parser and its rows
// as the worker's would, and each event straight to the dispatcher.

#include "irc/irc_parser.h"
#include "presentation/handler_rig.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

namespace tavlo::test {

class LineRig : public HandlerRig, private EventSink {
public:
    LineRig() : parser(context.ircSession)
    {
        context.ircSession.setEventSink(this, Utf8);
        context.ircSession.setOwnNick(QByteArrayView("tom"));
    }
    ~LineRig() override { context.ircSession.setEventSink(nullptr, Utf8); }

    void line(const char* text)
    {
        QByteArray bytes(text);
        parser.parseLine(bytes.data());
    }
    /// An ISO time `secondsAgo` before the pinned clock, as a server writes it.
    QString isoAgo(qint64 secondsAgo) const
    {
        return context.clock.now()
            .addSecs(-secondsAgo)
            .toUTC()
            .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    }
    void lineAt(qint64 secondsAgo, const QString& rest)
    {
        const QByteArray text = "@time=" + isoAgo(secondsAgo).toUtf8() + ";" + rest.toUtf8();
        line(text.constData());
    }
    /// The tab lines of `tab` since the last take, markup only.
    QStringList takeTab(const QString& tab)
    {
        QStringList out;
        for (const QString& record : takeLines()) {
            if (record.section(u'\t', 0, 0) == tab) {
                out << record.section(u'\t', 1);
            }
        }
        return out;
    }
    /// Every line of every log file, as "file\tline" (headers checked and left out).
    QStringList allLogLines() const
    {
        QStringList out;
        const QString folder = context.log.logFolder();
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
            QFile f(folder + u'/' + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
            EXPECT_TRUE(lines.front().startsWith(QStringView(LogHeaderText))) << name.toStdString();
            for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
                out << name + u'\t' + lines[i];
            }
        }
        return out;
    }
    const Tab& tab(const char* name) const
    {
        return context.tabList.tabAt(context.tabList.findTab(QString::fromUtf8(name)));
    }

    IrcParser parser;

private:
    void deliver(IrcEvent& event) override { dispatchEvent(context, &event); }
};

} // namespace tavlo::test
