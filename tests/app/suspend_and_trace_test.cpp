// The sleep guard's interval and the line trace's records.

#include "app/line_trace.h"
#include "app/suspend_guard.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>

namespace tavlo {
namespace {

// Checks an interval calculation against a table, and a line trace against what it leaves on disk.
// The trace tests open a file in a fresh temporary folder through LineTrace and then inspect it
// from outside, by reading its bytes with a separate QFile or its mode with stat.
TEST(SuspendGuard, Interval)
{
    struct Case {
        std::uint32_t ac;
        std::uint32_t batt;
        std::uint32_t expected;
    };
    // The smaller non-zero input counts, times 2000 and divided by 3 with the remainder dropped:
    // 180 and 60 give 60 * 2000 / 3 = 40000, and 1 gives 666. A zero sets no limit, so 0 and 120
    // give 80000, while two zeros give 0.
    const Case cases[] = {
        {180, 60, 40000},
        {0, 120, 80000},
        {30, 0, 20000},
        {0, 0, 0},
        {60, 180, 40000},
        {1, 0, 666},
        {60, 60, 40000},
        // 32-bit arithmetic: 3 000 000 s * 2000 wraps.
        {3000000, 0, static_cast<std::uint32_t>(3000000u * 2000u) / 3u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ac) + "/" + std::to_string(c.batt));
        EXPECT_EQ(suspendGuardInterval(c.ac, c.batt), c.expected);
    }
}

TEST(LineTrace, RecordsAndEscapes)
{
    // A tab separates the two fields and a newline ends the record, so either one inside a field
    // would break the format.
    EXPECT_EQ(escapeTraceField(QStringLiteral("a\tb\nc\x01")),
              QStringLiteral("a\\x09b\\x0Ac\\x01"));
    const QString path = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    {
        LineTrace trace;
        ASSERT_TRUE(trace.open(path));
        trace.write(QStringLiteral("System"), QStringLiteral("<font color=\"red\">x</font>"));
        // Flushed per line: readable while the trace is still open.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("System\t<font color=\"red\">x</font>\n"));
        trace.write(QStringLiteral("#ä"), QStringLiteral("two\r\nlines"));
    }
    // The inner block has destroyed the trace by now. Text is stored as UTF-8, so ä reads back as
    // the bytes C3 A4.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("System\t<font color=\"red\">x</font>\n"
                                         "#\xc3\xa4\ttwo\\x0D\\x0Alines\n"));
    LineTrace closed;
    closed.write(QStringLiteral("x"), QStringLiteral("y")); // not open: nothing happens
    EXPECT_FALSE(closed.isOpen());
}

TEST(LineTrace, FileIsThisUsersAlone)
{
    // It holds every private message: readable by nobody else, even when it was before.
    const QString folder = test::makeTempDir(QStringLiteral("trace"));
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an older file of mode 0644" : "a new file");
        const QString path =
            folder + (existed ? QStringLiteral("/old.txt") : QStringLiteral("/new.txt"));
        if (existed) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        // Under this mask a file created in the ordinary way gets 0644, so a result of 0600 must
        // come from LineTrace itself.
        const mode_t mask = ::umask(022);
        LineTrace trace;
        const bool opened = trace.open(path);
        ::umask(mask);
        // Checked after the mask is restored, because a failed ASSERT returns at once and would
        // leave 022 set for later tests.
        ASSERT_TRUE(opened);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

} // namespace
} // namespace tavlo
