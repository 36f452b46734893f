// The traffic counter's figures and its reset.

#include "dialogs/traffic_figures.h"

#include "irc/traffic_counters.h"
#include "platform/app_paths.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

namespace tavlo {
namespace {

// Checks how a byte count becomes text and what a reset leaves behind, with no dialog involved. A
// count below 10240 is given in bytes, one below 102400 in kilobytes with one decimal, and a
// larger one in whole kilobytes. The second test puts four counters through the same rule, then
// resets them and reads the stored totals back.
TEST(TrafficFigures, BytesThenTenthsThenWholeKilobytes)
{
    struct Case {
        std::uint32_t bytes;
        const char16_t* text;
    };
    // Figures are cut, not rounded: 10342 / 1024 is 10.0996 and shows 10.0, 10343 gives 10.1006
    // and shows 10.1, and 102399 stays at 99.9 although it is one byte short of 100.
    const Case cases[] = {
        {0, u"0 bytes"},         {1, u"1 byte"},
        {2, u"2 bytes"},         {1023, u"1023 bytes"},
        {10239, u"10239 bytes"}, {10240, u"10.0 KB"},
        {10342, u"10.0 KB"},     {10343, u"10.1 KB"},
        {51712, u"50.5 KB"},     {102399, u"99.9 KB"},
        {102400, u"100 KB"},     {103423, u"100 KB"},
        {1048576, u"1024 KB"},   {4294967295u, u"4194303 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(trafficAmount(c.bytes), QString::fromUtf16(c.text));
    }
}

TEST(TrafficFigures, FieldsInDialogOrderAndResetWritesZeroTotals)
{
    QFile::remove(paths::settingsFile());
    TrafficCounters counters;
    counters.sentSession = 2048;
    counters.receivedSession = 5000;
    counters.sentTotal = 10240;
    counters.receivedTotal = 1u << 30;
    const std::array<QString, 4> fields = trafficFields(counters);
    EXPECT_EQ(fields[0], QStringLiteral("2048 bytes"));
    EXPECT_EQ(fields[1], QStringLiteral("5000 bytes"));
    EXPECT_EQ(fields[2], QStringLiteral("10.0 KB"));
    EXPECT_EQ(fields[3], QStringLiteral("1048576 KB"));

    {
        // The inner scope destroys this QSettings, which writes the values out before the reset.
        // With 777 and 888 stored, the zeros found later must come from the reset.
        QSettings file(paths::settingsFile(), QSettings::IniFormat);
        file.setValue(QStringLiteral("send"), QStringLiteral("777"));
        file.setValue(QStringLiteral("recv"), QStringLiteral("888"));
    }
    EXPECT_TRUE(resetTrafficCounters(counters));
    EXPECT_EQ(counters.sentSession.load(), 0u);
    EXPECT_EQ(counters.receivedSession.load(), 0u);
    EXPECT_EQ(counters.sentTotal.load(), 0u);
    EXPECT_EQ(counters.receivedTotal.load(), 0u);
    QSettings file(paths::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("send")).toString(), QStringLiteral("0"));
    EXPECT_EQ(file.value(QStringLiteral("recv")).toString(), QStringLiteral("0"));
}

} // namespace
} // namespace tavlo
