// A first start of the whole application (no settings file) on the offscreen platform: the
// sheet comes up over the window, nothing is looked up or connected while it is open or after
// "Not now", and a later start goes straight to the window. Every name lookup is caught.

#include "app/app.h"
#include "app/main_window.h"
#include "dialogs/first_start_sheet.h"
#include "irc/stalled_resolver.h"
#include "platform/app_paths.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

void runEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

FirstStartSheet* sheetOf(MainWindow* window)
{
    return window->findChild<FirstStartSheet*>();
}

TEST(FirstStartWindow, TheSheetAsksAndNothingConnectsUntilConnect)
{
    ASSERT_FALSE(QFileInfo::exists(paths::settingsFile())) << "a first start has no file";
    test::StalledResolver names;
    {
        App app(AppOptions{});
        ASSERT_TRUE(app.start());
        app.session().setResolver(names.resolver());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOf(app.window()) != nullptr; }, 2000));
        FirstStartSheet* sheet = sheetOf(app.window());
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->isModal());
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Welcome to Tavlo"));
        // However long it stays open, nothing goes out.
        runEventsFor(300);
        EXPECT_FALSE(names.waitForLookups(1, 100ms)) << names.hosts()[0].constData();
        EXPECT_FALSE(app.connection().connecting);

        QTest::mouseClick(sheet->laterButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOf(app.window()) == nullptr; }, 2000));
        runEventsFor(200);
        EXPECT_FALSE(names.waitForLookups(1, 100ms));
        EXPECT_FALSE(app.connection().connecting);
        EXPECT_FALSE(app.settings().AutoConnect);
    }
    // The first start wrote the file: the next one goes straight to the window.
    EXPECT_TRUE(QFileInfo::exists(paths::settingsFile()));
    App again(AppOptions{});
    ASSERT_TRUE(again.start());
    runEventsFor(200);
    EXPECT_FALSE(again.settings().firstStart);
    EXPECT_EQ(sheetOf(again.window()), nullptr);
}

} // namespace
} // namespace tavlo
