// The log marks: kept across a restart in their file, only ever moved forward, and a damaged
// file read as none.

#include "logging/log_marks.h"

#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

TEST(LogMarksTest, MarksSurviveARestartWithAwkwardNamesAndIds)
{
    const QString path = test::makeTempDir(QStringLiteral("marks")) + QStringLiteral("/m.txt");
    const QString odd = QStringLiteral("irc.example\x1f#a b%c/\n\u00e9");
    {
        LogMarks marks;
        marks.setFile(path);
        marks.raise(QStringLiteral("net\x1f#c"), 1000, QStringLiteral("id-1"));
        marks.raise(QStringLiteral("net\x1f#c"), 1500, QStringLiteral("id,2"));
        marks.raise(odd, 2000, QStringLiteral("sp ace\nid"));
        marks.raise(QStringLiteral("net\x1f#noid"), 3000, QString());
        EXPECT_TRUE(marks.unsaved());
        ASSERT_TRUE(marks.save());
        EXPECT_FALSE(marks.unsaved());
    }
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    LogMarks again;
    again.setFile(path);
    EXPECT_EQ(again.mark(QStringLiteral("net\x1f#c")),
              (LogMark{1500, QStringLiteral("id,2"), {"id-1", "id,2"}}));
    EXPECT_EQ(again.mark(odd), (LogMark{2000, QStringLiteral("sp ace\nid"), {"sp ace\nid"}}));
    EXPECT_EQ(again.mark(QStringLiteral("net\x1f#noid")), (LogMark{3000, QString()}));
    EXPECT_EQ(again.mark(QStringLiteral("net\x1f#none")).timeMs, 0);
    EXPECT_EQ(again.newestWithPrefix(u"net\x1f").timeMs, 3000);
    EXPECT_EQ(again.newestWithPrefix(u"other\x1f").timeMs, 0);
}

TEST(LogMarksTest, AMarkMovesOnlyForwardAndKeepsTheIdsOfItsSecond)
{
    LogMarks marks;
    const QString key = QStringLiteral("k");
    marks.raise(key, 5000, QStringLiteral("b"));
    marks.raise(key, 4000, QStringLiteral("a")); // an earlier second: no change
    marks.raise(key, 5000, QStringLiteral("c"));
    EXPECT_EQ(marks.mark(key), (LogMark{5000, QStringLiteral("b"), {"b", "c"}}));
    marks.raise(key, 5999, QStringLiteral("d"));
    EXPECT_EQ(marks.mark(key), (LogMark{5999, QStringLiteral("d"), {"b", "c", "d"}}));
    // A whole-second history line of the same second after a live one: its id is kept.
    marks.raise(key, 5000, QStringLiteral("e"));
    EXPECT_EQ(marks.mark(key), (LogMark{5999, QStringLiteral("d"), {"b", "c", "d", "e"}}));
    marks.raise(key, 6000, QString());
    EXPECT_EQ(marks.mark(key), (LogMark{6000, QString()}));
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
        const QString path = dir + u'/' + QString::fromUtf8(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        LogMarks marks;
        marks.setFile(path);
        EXPECT_EQ(marks.mark(QStringLiteral("k")).timeMs, c.expected);
    }
    LogMarks missing;
    missing.setFile(dir + QStringLiteral("/absent"));
    EXPECT_TRUE(missing.all().isEmpty());
}

} // namespace
} // namespace tavlo
