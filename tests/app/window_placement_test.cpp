// Where the main window opens: the kept placement or 480 x 800, fitted with the window
// manager's frame into the screen's free area; and the settings that keep it.

#include "app/window_placement.h"
#include "settings/registry_key.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace tavlo {
namespace {

TEST(WindowPlacement, FitsTheFreeAreaWithItsFrame)
{
    struct Case {
        const char* name;
        QRect available;
        QMargins frame;
        std::optional<QRect> kept;
        QRect expected;
    };
    // A typical frame: 4 px borders and a 28 px title bar.
    const QMargins frame(4, 28, 4, 4);
    const Case cases[] = {
        {"1280 x 800 with a 32 px panel: the height gives way to the frame (the fault)",
         QRect(0, 0, 1280, 768), frame, std::nullopt, QRect(4, 28, 480, 736)},
        {"no frame known yet", QRect(0, 0, 1280, 768), QMargins(), std::nullopt,
         QRect(0, 0, 480, 768)},
        {"a tall desktop keeps 480 x 800", QRect(0, 0, 1920, 1080), frame, std::nullopt,
         QRect(4, 28, 480, 800)},
        {"2560 x 1600 at scale 2 is 1280 x 800 in device-independent pixels",
         QRect(0, 0, 1280, 770), frame, std::nullopt, QRect(4, 28, 480, 738)},
        {"a panel on the left moves the corner", QRect(48, 0, 1232, 800), frame, std::nullopt,
         QRect(52, 28, 480, 768)},
        {"the kept placement comes back", QRect(0, 0, 1920, 1080), frame, QRect(300, 200, 900, 700),
         QRect(300, 200, 900, 700)},
        {"a kept placement off the screen's edge is moved back inside", QRect(0, 0, 1280, 768),
         frame, QRect(1000, 500, 600, 400), QRect(676, 364, 600, 400)},
        {"a kept placement on a screen that has gone", QRect(0, 0, 1280, 768), frame,
         QRect(-2000, -50, 500, 600), QRect(4, 28, 500, 600)},
        {"a kept size too big for this screen shrinks", QRect(0, 0, 1024, 600), frame,
         QRect(10, 40, 1600, 1200), QRect(4, 28, 1016, 568)},
        {"a kept size too small grows to the smallest", QRect(0, 0, 1280, 768), frame,
         QRect(100, 100, 50, 20), QRect(100, 100, 240, 320)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = placeWindow({c.available, c.frame, c.kept});
        EXPECT_EQ(placed, c.expected);
        // With its frame, the window lies inside the free area.
        EXPECT_TRUE(c.available.contains(placed.marginsAdded(c.frame)));
    }
}

TEST(WindowPlacement, TheSettingsKeepIt)
{
    const QString file = test::makeTempDir(QStringLiteral("placement")) + QStringLiteral("/t.conf");
    {
        RegistryKey key(file);
        EXPECT_EQ(readWindowPlacement(key), std::nullopt);
        writeWindowPlacement(key, QRect(-1200, 30, 640, 700)); // a screen to the left
    }
    {
        RegistryKey key(file);
        EXPECT_EQ(readWindowPlacement(key), QRect(-1200, 30, 640, 700));
        key.writeDword(u"WindowHeight", 0);
        EXPECT_EQ(readWindowPlacement(key), std::nullopt); // an empty size is no placement
    }
}

} // namespace
} // namespace tavlo
