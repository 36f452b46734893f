// The window's tap targets with the TouchSizes setting forced on and off: the tab strip, the
// bar buttons, the menu rows and the users-list rows.

#include "app/app.h"
#include "app/main_window.h"
#include "app/touch_sizes.h"
#include "dialogs/users_list_window.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/test_env.h"
#include "tabs/tab_strip.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace tavlo {
namespace {

/// Settings that never reach a real server, with `touchSizes`.
void writeSettings(TouchSetting touchSizes)
{
    Settings settings;
    settings.servers[0].Server = QStringLiteral("127.0.0.1");
    settings.servers[0].SSL = false; // the loopback peer speaks plain text
    settings.servers[0].Port = 1;    // nothing listens there
    settings.TouchSizes = std::uint32_t(touchSizes);
    RegistryKey key;
    SecretStore secrets;
    ASSERT_TRUE(settings.save(key, secrets));
}

struct Heights {
    int strip = 0;
    int smallestButton = 0;
    int smallestMenuRow = 0;
    int listRow = 0;
};

Heights measure(TouchSetting touchSizes)
{
    writeSettings(touchSizes);
    const QString trace = test::makeTempDir(QStringLiteral("touch")) + QStringLiteral("/t.txt");
    App app(AppOptions{trace});
    EXPECT_TRUE(app.start());
    MainWindow* window = app.window();
    Heights h;
    h.strip = window->tabStrip()->height();
    h.smallestButton = 1000;
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        h.smallestButton = std::min(h.smallestButton,
                                    button->sizeHint().expandedTo(button->minimumSize()).height());
    }
    QMenu* menu = window->menu(MenuId::Menu);
    menu->popup(QPoint(0, 0));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
    h.smallestMenuRow = 1000;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            h.smallestMenuRow = std::min(h.smallestMenuRow, menu->actionGeometry(action).height());
        }
    }
    menu->hide();
    UsersListWindow* list = window->openUsersList([] {
        UsersSnapshot snapshot;
        snapshot.members = {{QStringLiteral("alice"), 1}, {QStringLiteral("bob"), 0}};
        return snapshot;
    });
    list->rebuildNow();
    h.listRow = list->view()->sizeHintForRow(0);
    return h;
}

TEST(TouchWindow, ForcedOnMakesEveryTargetAFingerTall)
{
    const Heights h = measure(TouchSetting::On);
    EXPECT_GE(h.strip, TouchTargetHeight);
    EXPECT_GE(h.smallestButton, TouchTargetHeight);
    EXPECT_GE(h.smallestMenuRow, TouchTargetHeight);
    EXPECT_GE(h.listRow, TouchTargetHeight);
}

TEST(TouchWindow, ForcedOffKeepsTheDesktopSizes)
{
    // The offscreen screen is 800 pixels wide and has no touch screen: Off and Auto agree.
    for (const TouchSetting setting : {TouchSetting::Off, TouchSetting::Auto}) {
        SCOPED_TRACE(int(setting));
        const Heights h = measure(setting);
        EXPECT_LT(h.strip, TouchTargetHeight);
        EXPECT_LT(h.smallestMenuRow, TouchTargetHeight);
        EXPECT_LT(h.listRow, TouchTargetHeight);
    }
}

} // namespace
} // namespace tavlo
