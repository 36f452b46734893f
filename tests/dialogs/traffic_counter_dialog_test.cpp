// The Traffic Counter dialog's real widgets: its fields and the reset.

#include "dialogs/traffic_counter_dialog.h"

#include "dialogs/dialog_ids.h"
#include "irc/traffic_counters.h"
#include "platform/app_paths.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

namespace tavlo {
namespace {

// Opens the Traffic Counter dialog on counters with known values and follows one reset through
// what it touches. The labels show the figures as they were when the dialog was built, whatever
// traffic comes in later. ResetCounters sets the labels, the four counters and the stored send and
// recv values to zero and leaves the dialog open; Done closes it.
TEST(TrafficCounterDialog, ShowsKilobytesAndResets)
{
    QFile::remove(paths::settingsFile());
    TrafficCounters counters;
    counters.sentSession = 1023;
    counters.receivedSession = 1024;
    // This is 1048581 bytes. Cut to whole kilobytes it shows as 1024 KB, and the 5 bytes over are
    // dropped.
    counters.sentTotal = 1024 * 1024 + 5;
    counters.receivedTotal = 3 * 1024 * 1024;
    TrafficCounterDialog dialog(counters);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Traffic Counter"));
    const char16_t* shown[] = {u"1023 bytes", u"1024 bytes", u"1024 KB", u"3072 KB"};
    for (int i = 0; i < 4; ++i) {
        // Each label's object name is "Field" and its id from TrafficFields, so that array and
        // `shown` must keep the same order.
        auto* field =
            dialog.findChild<QLabel*>(QStringLiteral("Field%1").arg(Dlg::TrafficFields[i]));
        ASSERT_NE(field, nullptr) << i;
        EXPECT_EQ(field->text(), QString::fromUtf16(shown[i]));
    }

    // Not refreshed while open.
    counters.addSent(4096);
    EXPECT_EQ(dialog.fieldText(0), QStringLiteral("1023 bytes"));

    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ResetCounters")),
                      Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()); // stays open
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dialog.fieldText(i), QStringLiteral("0 bytes"));
    }
    EXPECT_EQ(counters.sentSession.load() + counters.receivedSession.load() +
                  counters.sentTotal.load() + counters.receivedTotal.load(),
              0u);
    // A QSettings of the test's own reads the file, so the zeros do not come from the dialog or
    // the counters.
    QSettings file(paths::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("send")).toString(), QStringLiteral("0"));
    EXPECT_EQ(file.value(QStringLiteral("recv")).toString(), QStringLiteral("0"));

    // Traffic after the reset counts from 0.
    counters.addSent(2048);
    EXPECT_EQ(counters.sentTotal.load(), 2048u);

    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Done")), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
} // namespace tavlo
