// The log marks: kept across a restart in their file, only ever moved forward, and a damaged
// file read as none.

#include "logging/log_marks.h"

#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <string_view>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// Marks are written by one object and read back by another, so every value checked at the end has
// passed through the file.
TEST(LogMarksTest, MarksSurviveARestartWithAwkwardNamesAndIds)
{
    const QString path = test::makeTempDir(QStringLiteral("marks")) + QStringLiteral("/m.txt");
    // The key holds a space, a percent sign, a slash, a newline and a letter past ASCII. The file
    // is made of lines with fields split by spaces, so an unescaped key like this would break its
    // own entry.
    const QString odd = QStringLiteral("irc.example\x1f#a b%c/\n\u00e9");
    {
        LogMarks marks;
        marks.setFile(path);
        // 1000 and 1500 lie in the same second, so both ids are kept while the time and the newest
        // id come from the later call. The comma in the second id must not split it in two.
        marks.raise(QStringLiteral("net\x1f#c"), 1000, QStringLiteral("id-1"));
        marks.raise(QStringLiteral("net\x1f#c"), 1500, QStringLiteral("id,2"));
        marks.raise(odd, 2000, QStringLiteral("sp ace\nid"));
        marks.raise(QStringLiteral("net\x1f#noid"), 3000, QString());
        EXPECT_TRUE(marks.unsaved());
        ASSERT_TRUE(marks.save());
        EXPECT_FALSE(marks.unsaved());
    }
    // The mask keeps only the read bits for group and others, so the check is that neither is set;
    // other bits are not looked at.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    LogMarks again;
    again.setFile(path);
    EXPECT_EQ(again.mark(QStringLiteral("net\x1f#c")),
              (LogMark{1500, QStringLiteral("id,2"), {"id-1", "id,2"}}));
    EXPECT_EQ(again.mark(odd), (LogMark{2000, QStringLiteral("sp ace\nid"), {"sp ace\nid"}}));
    EXPECT_EQ(again.mark(QStringLiteral("net\x1f#noid")), (LogMark{3000, QString()}));
    // An unknown key gives a mark with time 0, which is how callers recognise that there is none.
    EXPECT_EQ(again.mark(QStringLiteral("net\x1f#none")).timeMs, 0);
    // Two keys start with this prefix, at 1500 and 3000, and the later time wins. The separator at
    // the end of the prefix keeps a server whose name merely begins with "net" from matching.
    EXPECT_EQ(again.newestWithPrefix(u"net\x1f").timeMs, 3000);
    EXPECT_EQ(again.newestWithPrefix(u"other\x1f").timeMs, 0);
}

TEST(LogMarksTest, AMarkMovesOnlyForwardAndKeepsTheIdsOfItsSecond)
{
    LogMarks marks;
    const QString key = QStringLiteral("k");
    marks.raise(key, 5000, QStringLiteral("b"));
    marks.raise(key, 4000, QStringLiteral("a")); // an earlier second: no change
    // The time equals the mark's, so the id joins the set but "b" stays the newest id.
    marks.raise(key, 5000, QStringLiteral("c"));
    EXPECT_EQ(marks.mark(key), (LogMark{5000, QStringLiteral("b"), {"b", "c"}}));
    // 5999 is still within second 5, so the time and the newest id move on and the ids collected
    // so far stay.
    marks.raise(key, 5999, QStringLiteral("d"));
    EXPECT_EQ(marks.mark(key), (LogMark{5999, QStringLiteral("d"), {"b", "c", "d"}}));
    // A whole-second history line of the same second after a live one: its id is kept.
    marks.raise(key, 5000, QStringLiteral("e"));
    EXPECT_EQ(marks.mark(key), (LogMark{5999, QStringLiteral("d"), {"b", "c", "d", "e"}}));
    // 6000 opens a new second, which empties the id set; a line without an id adds nothing to it.
    marks.raise(key, 6000, QString());
    EXPECT_EQ(marks.mark(key), (LogMark{6000, QString()}));
    // The modulo keeps every time between 7000 and 7999, one single second, while each id is new.
    // Twice the limit is offered, so the set has to stop growing at MaxSecondIds.
    for (int i = 0; i < 2 * LogMarks::MaxSecondIds; ++i) {
        marks.raise(key, 7000 + i % 1000, QString::number(i));
    }
    EXPECT_EQ(marks.mark(key).secondIds.size(), LogMarks::MaxSecondIds);
}

TEST(LogMarksTest, ALineIsNewerByItsSecondAndWithinItByItsId)
{
    const LogMark mark{5500, QStringLiteral("m2"), {"m1", "m2"}};
    struct Case {
        const char* name;
        std::int64_t timeMs;
        const char* msgid;
        bool newer;
    };
    // With an id, a line of the mark's own second is judged by the id set alone: "m3" at 5000 is
    // newer although 5000 is before 5500. Without an id only the milliseconds are left to compare,
    // so 5501 is newer and 5000 is not.
    const Case cases[] = {
        {"a later second", 6000, "m1", true},
        {"an earlier second", 4999, "x", false},
        {"the same second, a new id, a whole-second time", 5000, "m3", true},
        {"the same second, a logged id", 5000, "m1", false},
        {"the same second, the newest id", 5999, "m2", false},
        {"the same second without an id, later", 5501, "", true},
        {"the same second without an id, earlier", 5000, "", false},
        {"no mark at all", 1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Time 1 doubles as the sign for the case without a mark, so another case using that time
        // would also be compared with an empty one. The reference extends the life of the
        // temporary to the end of the loop body.
        const LogMark& against = c.timeMs == 1 ? LogMark{} : mark;
        EXPECT_EQ(newerThanMark(c.timeMs, QString::fromUtf8(c.msgid), against), c.newer);
    }
}

TEST(LogMarksTest, DamagedFilesHoldNoMarks)
{
    const QString dir = test::makeTempDir(QStringLiteral("marks"));
    const QByteArray good = "# Tavlo log marks 2\nk 100 id id\n";
    struct Case {
        const char* name;
        QByteArray content;
        qint64 expected;
    };
    // The binary case passes its length because the content holds a NUL, where a plain C string
    // would end. The oversized case begins with the good entry and still expects 0: the file is
    // refused as a whole, not read up to a limit.
    const Case cases[] = {
        {"good", good, 100},
        {"no first line", "k 100 id id\n", 0},
        {"other version", "# Tavlo log marks 1\nk 100 id id\n", 0},
        {"bad number", "# Tavlo log marks 2\nk 1x0 id id\n", 0},
        {"negative", "# Tavlo log marks 2\nk -5 id id\n", 0},
        {"too many fields", "# Tavlo log marks 2\nk 100 id id more\n", 0},
        {"too few fields", "# Tavlo log marks 2\nk 100 id\n", 0},
        {"binary", QByteArray("# Tavlo log marks 2\n\0\xff\xfe k", 24), 0},
        {"too big", good + QByteArray(2 << 20, 'x'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so names must differ and hold no slash.
        const QString path = dir + u'/' + QString::fromUtf8(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing flushes the buffered bytes, so the load below sees the full content.
        file.close();
        LogMarks marks;
        marks.setFile(path);
        EXPECT_EQ(marks.mark(QStringLiteral("k")).timeMs, c.expected);
    }
    LogMarks missing;
    missing.setFile(dir + QStringLiteral("/absent"));
    EXPECT_TRUE(missing.all().isEmpty());
}

TEST(LogMarksTest, KeysFoldTabNamesAsTheServerDoes)
{
    struct Case {
        const char* name;
        const char16_t* tab;
        CaseMapping mapping;
        const char16_t* key;
    };
    // The query's literal is split after \x1f because a hex escape takes in every hex digit that
    // follows, and the "b" of "bob" is one.
    const Case cases[] = {
        {"rfc1459 folds []\\~", u"#Tavlo[1]\\~", CaseMapping::Rfc1459, u"irc.net\x1f#tavlo{1}|^"},
        {"strict keeps ~", u"#Tavlo[1]\\~", CaseMapping::StrictRfc1459, u"irc.net\x1f#tavlo{1}|~"},
        {"ascii: letters only", u"#Tavlo[1]\\~", CaseMapping::Ascii, u"irc.net\x1f#tavlo[1]\\~"},
        {"a query", u"Bob[away]", CaseMapping::Rfc1459,
         u"irc.net\x1f"
         u"bob{away}"},
        {"letters past ASCII stay", u"#\u00c4rger", CaseMapping::Rfc1459,
         u"irc.net\x1f#\u00c4rger"},
        {"no tab: the server's part", u"", CaseMapping::Rfc1459, u"irc.net\x1f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logMarkKey(u"IRC.Net", QStringView(c.tab), c.mapping), QString::fromUtf16(c.key));
    }
    // One channel as the server spells it two ways: one key.
    EXPECT_EQ(logMarkKey(u"s", u"#A[b]", CaseMapping::Rfc1459),
              logMarkKey(u"s", u"#a{B}", CaseMapping::Rfc1459));
}

/// A file as the older version wrote it: every key "server<US>tab" in lower case.
QString writeLowerCaseFile(const QString& dir, const QString& key, std::int64_t timeMs)
{
    const QString path = dir + QStringLiteral("/old-") + QString::number(timeMs);
    QFile file(path);
    // ASSERT_TRUE needs a function returning void, so a failed open is only recorded here.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Tavlo log marks 2\n" + QUrl::toPercentEncoding(key) + ' ' +
               QByteArray::number(timeMs) + " m1 m1\n");
    // The file closes when this function returns, so its content is complete before the caller
    // loads it. The time is part of the name: two calls with one time in the same directory would
    // share a file.
    return path;
}

TEST(LogMarksTest, AnOlderFilesLowerCaseKeyStillMatchesItsTab)
{
    const QString dir = test::makeTempDir(QStringLiteral("marks"));
    struct Case {
        const char* name;
        const char16_t* olderTab; ///< as the older file has it, lower-cased
        const char16_t* tab;      ///< the tab as it is opened now
        CaseMapping mapping;
        bool found;
    };
    // An older key matches when both spellings fold alike under the server's mapping: "#a[b]" and
    // "#A{b]" both become "#a{b}" under rfc1459 but stay apart under ascii. The older file also
    // lower-cased letters past ASCII, which the new key leaves alone, so "ä" must still find "Ä".
    const Case cases[] = {
        {"plain letters", u"#tavlo", u"#Tavlo", CaseMapping::Rfc1459, true},
        {"brackets the server folds", u"#a[b]", u"#A{b]", CaseMapping::Rfc1459, true},
        {"brackets an ascii server tells apart", u"#a[b]", u"#A{b]", CaseMapping::Ascii, false},
        {"brackets as written, ascii", u"#a[b]", u"#A[B]", CaseMapping::Ascii, true},
        {"~ and ^ under strict rfc1459 differ", u"#x~", u"#X^", CaseMapping::StrictRfc1459, false},
        {"~ and ^ under rfc1459 are one", u"#x~", u"#X^", CaseMapping::Rfc1459, true},
        {"a letter past ASCII", u"#\u00e4rger", u"#\u00c4rger", CaseMapping::Rfc1459, true},
        {"another tab", u"#tavlo", u"#other", CaseMapping::Rfc1459, false},
        {"another server", u"#tavlo", u"#tavlo", CaseMapping::Rfc1459, false},
    };
    std::int64_t time = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString older = QStringLiteral("irc.net\x1f") + QString::fromUtf16(c.olderTab);
        // Each case gets its own time, from 1001 on, and with it its own file and expected value.
        const QString path = writeLowerCaseFile(dir, older, ++time);
        // Comparing through string_view compares the characters; two plain char pointers would
        // compare addresses.
        const QString server = std::string_view(c.name) == "another server"
                                   ? QStringLiteral("other.net")
                                   : QStringLiteral("irc.net");
        const QString key = logMarkKey(server, QString::fromUtf16(c.tab), c.mapping);
        LogMarks marks;
        marks.setFile(path);
        marks.setCaseMapping(c.mapping);
        EXPECT_EQ(marks.mark(key).timeMs, c.found ? time : 0);
        // A history batch judges by a copy taken before the mark moved.
        const QHash<QString, LogMark> atStart = marks.all();
        marks.raise(key, time + 5000, QStringLiteral("m2"));
        // The copy still holds the mark under its older key, so markAmong has to make the same
        // older-key match as mark, yet answer with the time before the raise.
        EXPECT_EQ(marks.markAmong(atStart, key).timeMs, c.found ? time : 0);
        EXPECT_EQ(marks.mark(key).timeMs, time + 5000);
        // A moved mark leaves its older key (unless that is its key); one that did not move
        // keeps it.
        EXPECT_EQ(marks.all().contains(older), !c.found || older == key);
    }
}

TEST(LogMarksTest, OlderKeysSurviveASaveUntilTheirTabMovesThem)
{
    const QString dir = test::makeTempDir(QStringLiteral("marks"));
    const QString path = writeLowerCaseFile(dir, QStringLiteral("net\x1f#a[1]"), 7000);
    const QString key = logMarkKey(u"net", u"#A[1]", CaseMapping::Rfc1459);
    {
        LogMarks marks;
        marks.setFile(path);
        // Raising a different tab gives the save something to write while the older entry is left
        // unmatched and must be carried over.
        marks.raise(logMarkKey(u"net", u"#new", CaseMapping::Rfc1459), 9000, QString());
        ASSERT_TRUE(marks.save());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Saving rewrites the version 2 header as version 3, even though an entry with an older key is
    // still inside.
    EXPECT_TRUE(file.readAll().startsWith("# Tavlo log marks 3\n"));
    file.close();
    {
        LogMarks marks;
        marks.setFile(path); // the older key, written as such, is still found
        EXPECT_EQ(marks.mark(key).timeMs, 7000);
        EXPECT_EQ(marks.mark(logMarkKey(u"net", u"#NEW", CaseMapping::Rfc1459)).timeMs, 9000);
        // This raise moves the mark from "#a[1]" to "#a{1}", and the save must drop the older
        // entry from the file as well.
        marks.raise(key, 8000, QString());
        ASSERT_TRUE(marks.save());
    }
    LogMarks marks;
    marks.setFile(path);
    EXPECT_EQ(marks.mark(key).timeMs, 8000);
    // The two entries are "#a{1}" and "#new"; a leftover older key would make three.
    EXPECT_EQ(marks.all().size(), 2);
    EXPECT_FALSE(marks.all().contains(QStringLiteral("net\x1f#a[1]")));
}

} // namespace
} // namespace tavlo
