// The window in the desktop layout on the offscreen platform: the users list beside channel
// tabs only, as wide as its rows and draggable (the width kept), the topic line over a
// channel's chat, the strip's desktop metrics, and the one-column layout coming back.

#include "app/app.h"
#include "app/main_window.h"
#include "app/split_handle.h"
#include "dialogs/users_list_window.h"
#include "input/command_ids.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"
#include "tabs/tab_list.h"
#include "tabs/tab_strip.h"
#include "tabs/topic_line.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolTip>

#include <memory>

namespace tavlo {
namespace {

class DesktopLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings settings;
        settings.servers[0].Server = QStringLiteral("127.0.0.1");
        settings.servers[0].Port = 1; // nothing listens there; nothing connects anyway
        RegistryKey key;
        SecretStore secrets;
        ASSERT_TRUE(settings.save(key, secrets));
        app = std::make_unique<App>(AppOptions{});
        ASSERT_TRUE(app->start());
        window = app->window();
        // Fitted again once its frame is known; sized by the test only after that.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->placementSettled(); }, 5000));
        window->resize(480, 800);
        QApplication::processEvents();
        ASSERT_TRUE(app->tabs().openTab(QStringLiteral("#chan")));
        ASSERT_TRUE(app->tabs().openTab(QStringLiteral("bob")));
        app->tabs().selectTab(0);
    }
    void TearDown() override { app.reset(); }

    void resizeTo(QSize size)
    {
        window->resize(size);
        QApplication::processEvents(); // the layout's change of mode opens or closes the list
        QApplication::processEvents();
    }
    QRect currentViewRect() const
    {
        return dynamic_cast<const QWidget*>(app->tabs().currentView())->geometry();
    }
    void select(const char* name) { app->tabs().selectTabByName(QString::fromUtf8(name)); }

    std::unique_ptr<App> app;
    MainWindow* window = nullptr;
};

TEST_F(DesktopLayoutTest, TheUsersListStandsBesideChannelsOnly)
{
    const int smallStrip = window->tabStrip()->stripHeight();
    EXPECT_EQ(window->usersList(), nullptr) << "one column opens no list by itself";

    resizeTo(QSize(1280, 800));
    ASSERT_NE(window->usersList(), nullptr) << "the desktop layout opens the list";
    EXPECT_TRUE(window->tabStrip()->desktopMetrics());
    EXPECT_GT(window->tabStrip()->stripHeight(), smallStrip);
    // Labels measured again in the larger font: "System" is wider than it was.
    EXPECT_EQ(app->tabs().tabAt(0).labelWidth,
              std::min(window->tabStrip()->stripTextWidth(QStringLiteral("System")) + 4,
                       window->tabStrip()->maxLabelWidth()));

    struct Case {
        const char* tab;
        bool list;
    };
    for (const Case& c : {Case{"System", false}, Case{"#chan", true}, Case{"bob", false}}) {
        SCOPED_TRACE(c.tab);
        select(c.tab);
        UsersListWindow* list = window->usersList();
        EXPECT_EQ(list->isVisible(), c.list);
        EXPECT_EQ(window->splitHandle()->isVisible(), c.list);
        const QRect view = currentViewRect();
        if (!c.list) {
            EXPECT_EQ(view.width(), 1280);
            continue;
        }
        const QRect rows = list->geometry();
        EXPECT_EQ(rows.right(), 1279);
        EXPECT_GE(rows.width(), MinUsersListWidth);
        EXPECT_LE(rows.width(), 1280 / 4);
        EXPECT_EQ(rows.width(), usersListWidth({1280, list->preferredWidth(), 0}));
        EXPECT_EQ(window->splitHandle()->geometry().left(), view.right() + 1);
        EXPECT_EQ(window->splitHandle()->geometry().right() + 1, rows.left());
        EXPECT_EQ(rows.top(), view.top());
    }

    resizeTo(QSize(480, 800));
    EXPECT_EQ(window->usersList(), nullptr) << "the list the layout opened goes with it";
    EXPECT_FALSE(window->tabStrip()->desktopMetrics());
    EXPECT_EQ(window->tabStrip()->stripHeight(), smallStrip);
    EXPECT_FALSE(window->splitHandle()->isVisible());
    EXPECT_FALSE(window->topicLine()->isVisible());
}

TEST_F(DesktopLayoutTest, TheUsersChoiceHoldsAcrossLayouts)
{
    // Closed by the user in the desktop layout: it stays closed when the layout comes back.
    resizeTo(QSize(1280, 800));
    ASSERT_NE(window->usersList(), nullptr);
    app->menuCommand(Cmd::UsersList);
    EXPECT_EQ(window->usersList(), nullptr);
    resizeTo(QSize(480, 800));
    resizeTo(QSize(1280, 800));
    EXPECT_EQ(window->usersList(), nullptr);
    // Opened by the user in one column: it stays open through the desktop layout and back.
    resizeTo(QSize(480, 800));
    app->menuCommand(Cmd::UsersList);
    ASSERT_NE(window->usersList(), nullptr);
    resizeTo(QSize(1280, 800));
    resizeTo(QSize(480, 800));
    ASSERT_NE(window->usersList(), nullptr);
    select("#chan");
    EXPECT_EQ(window->usersList()->geometry().width(), static_cast<int>(480 * UsersListShare));
}

TEST_F(DesktopLayoutTest, TheTopicLineShowsAChannelsTopicCutAndWhole)
{
    resizeTo(QSize(1280, 800));
    select("#chan");
    EXPECT_FALSE(window->topicLine()->isVisible()) << "no topic yet";
    const QRect bare = currentViewRect();

    const QString topic =
        QStringLiteral("Welcome to #chan: rules at https://example.invalid/rules, be kind, ") +
        QString(300, u'x') + QStringLiteral(" <end>");
    ASSERT_TRUE(app->tabs().setTopic(QStringLiteral("#CHAN"), topic)); // found as IRC compares
    TopicLine* line = window->topicLine();
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->geometry().top(), bare.top());
    EXPECT_EQ(currentViewRect().top(), line->geometry().bottom() + 1);
    EXPECT_EQ(currentViewRect().bottom(), bare.bottom());
    EXPECT_EQ(line->width(), currentViewRect().width());
    // One line, cut with an ellipsis; the whole text (escaped) on hover and tap.
    EXPECT_TRUE(line->shownText().endsWith(QChar(0x2026))) << line->shownText().toStdString();
    EXPECT_LT(line->shownText().size(), topic.size());
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->shownText()), line->width());
    EXPECT_TRUE(line->toolTip().contains(topic.toHtmlEscaped()));
    EXPECT_EQ(line->height(), line->lineHeight());
    // A finger cannot hover: a tap shows the whole text.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(10, line->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), line->wholeText());
    QToolTip::hideText();

    // Other tabs have none; a cleared topic takes the line away.
    select("bob");
    EXPECT_FALSE(line->isVisible());
    select("#chan");
    EXPECT_TRUE(line->isVisible());
    app->tabs().setTopic(QStringLiteral("#chan"), QString());
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(currentViewRect(), bare);

    // One column keeps its layout: no topic line.
    app->tabs().setTopic(QStringLiteral("#chan"), topic);
    resizeTo(QSize(480, 800));
    EXPECT_FALSE(line->isVisible());
}

TEST_F(DesktopLayoutTest, DraggingTheHandleSizesTheListAndTheWidthIsKept)
{
    resizeTo(QSize(1280, 800));
    select("#chan");
    SplitHandle* handle = window->splitHandle();
    ASSERT_TRUE(handle->isVisible());
    struct Drag {
        int toX; // where the pointer lets go, in the window
        int width;
    };
    const Drag drags[] = {
        {900, 1280 - 900 - SplitHandleWidth / 2},
        {200, 640},                // at most half the window
        {1270, MinUsersListWidth}, // at least the least width
        {1000, 1280 - 1000 - SplitHandleWidth / 2},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.toX);
        const QPoint grab(SplitHandleWidth / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grab);
        QTest::mouseMove(handle, handle->mapFromParent(QPoint(d.toX, grab.y())));
        QTest::mouseRelease(handle, Qt::LeftButton, {},
                            handle->mapFromParent(QPoint(d.toX, grab.y())));
        EXPECT_EQ(window->usersList()->width(), d.width);
        EXPECT_EQ(currentViewRect().width(), 1280 - d.width - SplitHandleWidth);
        RegistryKey key;
        EXPECT_EQ(key.peekDword(u"UsersListWidth"), std::optional<std::uint32_t>(d.width));
    }
    // The next start takes the kept width.
    app.reset();
    app = std::make_unique<App>(AppOptions{});
    ASSERT_TRUE(app->start());
    window = app->window();
    EXPECT_EQ(window->keptUsersListWidth(), 1280 - 1000 - SplitHandleWidth / 2);
}

} // namespace
} // namespace tavlo
