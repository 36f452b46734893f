#pragma once

// The main window: the tab strip, the chat views, the input box and the bottom bar with its
// two menus, laid out by layoutWindow(). It draws and forwards: every choice, timer and
// view signal goes to the App in one place. UI thread only.

#include "app/window_layout.h"
#include "chatview/chat_view.h"
#include "input/input_box.h"
#include "input/menu_table.h"
#include "presentation/presentation_context.h"
#include "tabs/tab_view.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace tavlo {

class App;
class Settings;
class TabList;
class TabStrip;
class MenuRowStyle;
class HelpWindow;
class SplitHandle;
class TopicLine;
class TypingLine;
class UsersListWindow;
struct UsersSnapshot;

class MainWindow final : public QWidget, public TabListHost {
    Q_OBJECT
public:
    MainWindow(App& app, const Settings& settings);
    ~MainWindow() override;

    /// The tab list the strip draws (set once, after construction).
    void setTabs(TabList* tabs);
    /// Where the last run left it (480 x 800 at first), fitted with its frame to the screen's
    /// free area; full screen on a narrow screen.
    void showAtStartSize();
    /// The window no longer looks for its frame to fit itself again.
    bool placementSettled() const { return !m_frameWatch.isActive(); }
    /// Keeps the placement in the settings for the next start (not when full screen).
    void rememberPlacement();
    void bringForward();
    void focusInput();

    void startTimer(TimerId id, int periodMs);
    void stopTimer(TimerId id);
    void stopAllTimers();
    bool timerActive(TimerId id) const;
    /// Applies every state rule of the menu rows.
    void applyMenuState(const MenuStateInputs& inputs);
    /// The view's copies of the two menu switches.
    void setViewSwitches(bool autoScroll, bool clickToCopy);

    /// Opens the users list along the right edge; `members` gives the current tab's rows.
    UsersListWindow* openUsersList(std::function<UsersSnapshot()> members);
    void closeUsersList();
    /// The open users list, or null.
    UsersListWindow* usersList() const { return m_usersList; }
    /// Shows the help page `path` in the help window (made on first use).
    void showHelp(const QString& path);
    /// The help window, or null before the first help.
    HelpWindow* helpWindow() const { return m_help; }

    /// Shows or hides the bottom bar's away mark (the user is away, as the server says).
    void setAwayMark(bool away);
    /// Whether the bar shows the away mark (once the window is shown).
    bool awayMarkShown() const;
    /// The bar's away mark (for tests).
    QLabel* awayMark() const { return m_awayMark; }

    /// The current layout (for tests and the benchmark's checks).
    WindowLayout currentLayout() const { return m_layout; }
    InputBox* inputBox() const { return m_input; }
    /// The line that says who is typing in the current tab.
    TypingLine* typingLine() const { return m_typing; }
    TabStrip* tabStrip() const { return m_strip; }
    /// The menu of a popup, built from its rows.
    QMenu* menu(MenuId id) const;
    /// Opens popup `id` at `globalPos`.
    void showPopup(MenuId id, QPoint globalPos);
    /// The action of command `number` in popup `id`, or null.
    QAction* action(MenuId id, int number) const;

    // TabListHost.
    std::unique_ptr<TabView> createTabView() override;
    int stripTextWidth(const QString& name) override;
    int maxLabelWidth() override;
    void repaintTabStrip() override;
    void tabSelectionChanged() override;
    void tabTopicChanged(const QString& name) override;

    /// The line above a channel's chat with its topic (shown in the desktop layout).
    TopicLine* topicLine() const { return m_topic; }
    /// The handle left of the users list (shown in the desktop layout).
    SplitHandle* splitHandle() const { return m_split; }
    /// The users list's width as dragged by the user; 0 while it follows its rows.
    int keptUsersListWidth() const { return m_keptUsersWidth; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct MenuItem {
        const MenuRow* row;
        QAction* action;
    };

    void buildMenus();
    QMenu* buildMenu(MenuId id);
    QPushButton* makeBarButton(const QString& text, MenuId menu);
    void relayout();
    /// The window went from one column to the desktop layout or back: the users list opens
    /// along with the desktop layout (unless the user closed it there) and closes with it.
    void layoutModeChanged(bool desktop);
    /// The users list is being dragged to leave the chat `x` pixels.
    void dragUsersList(int x);
    /// The least height of tap targets for this screen and the TouchSizes setting.
    int minimumTargetHeight() const;
    /// Gives the strip, the bar buttons, the menus and the users list that least height.
    void applyTouchSizes();
    /// Places the window for the screen and the frame as far as it is known.
    void fitToScreen();
    /// Fits the window again once its frame is known (for a few seconds after showing).
    void watchFrame();
    static constexpr int FrameWatchTicks = 60;

    App& m_app;
    const Settings& m_settings;
    ChatViewShared m_viewShared;
    TabList* m_tabs = nullptr;
    TabStrip* m_strip = nullptr;
    UsersListWindow* m_usersList = nullptr;
    HelpWindow* m_help = nullptr;
    InputBox* m_input = nullptr;
    TypingLine* m_typing = nullptr;
    QWidget* m_bar = nullptr;
    QLabel* m_awayMark = nullptr;
    TopicLine* m_topic = nullptr;
    SplitHandle* m_split = nullptr;
    bool m_desktop = false;
    int m_keptUsersWidth = 0;            ///< UsersListWidth; 0 follows the rows
    bool m_usersListAuto = false;        ///< the desktop layout opened the users list
    bool m_usersListDismissed = false;   ///< the user closed it in the desktop layout
    bool m_autoToggle = false;           ///< the layout, not the user, opens or closes it
    MenuRowStyle* m_menuStyle = nullptr; ///< made when touch sizes apply; a child
    std::vector<ChatView*> m_views;
    std::map<MenuId, QMenu*> m_menus;
    std::vector<std::pair<MenuId, MenuItem>> m_items;
    std::map<TimerId, QTimer*> m_timers;
    int m_inputHeight = 0;
    WindowLayout m_layout;
    /// The placement the window opened with; the frame is learnt once the window manager
    /// has framed the window, and the placement is fitted again then.
    std::optional<QRect> m_keptPlacement;
    bool m_fittedWithFrame = false;
    QTimer m_frameWatch;
    int m_frameWatchTicks = 0;
};

} // namespace tavlo
