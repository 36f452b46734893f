/*
 * Builds the main window from its child widgets and passes what the user does on to the App.
 * Geometry goes through relayout(), which gathers sizes, the current tab and the on-screen
 * keyboard into a LayoutInput and hands out the rectangles layoutWindow() returns. When the width
 * crosses between the narrow and the desktop layout, relayout() queues layoutModeChanged(), which
 * may toggle the users list through the App; m_autoToggle marks such a toggle so that it is not
 * recorded as the user's choice. The window's place on the screen is fitted once before it is
 * shown and again when its frame becomes known.
 */
#include "app/main_window.h"

#include "app/app.h"
#include "app/split_handle.h"
#include "app/touch_sizes.h"
#include "app/view_wiring.h"
#include "app/window_placement.h"
#include "catalogue/catalogue.h"
#include "dialogs/help_window.h"
#include "dialogs/users_list_window.h"
#include "input/command_ids.h"
#include "input/typing_line.h"
#include "input/window_keys.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"
#include "tabs/tab_strip.h"
#include "tabs/topic_line.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDevice>
#include <QInputMethod>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace tavlo {

namespace {

/// How often and how long the window looks for its frame after it is shown.
constexpr int FrameWatchMs = 50;
/// Screens at most this wide get the window full screen.
constexpr int NarrowScreenWidth = 480;

} // namespace

/// The application's style with menu rows at least a fingertip tall.
class MenuRowStyle final : public QProxyStyle {
public:
    explicit MenuRowStyle(int height) : m_height(height) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Separators keep their thin height. The cast gives null for an option of another kind, so
        // the pointer is tested before its item type is read.
        if (type == CT_MenuItem && item != nullptr &&
            item->menuItemType != QStyleOptionMenuItem::Separator) {
            // Only ever raises the height: with a minimum of 48, a row of 24 becomes 48 and one of
            // 60 stays 60.
            out.setHeight(std::max(out.height(), m_height));
        }
        return out;
    }

private:
    int m_height;
};

namespace {

// The constructor makes one QTimer for each entry, and startTimer(), stopTimer() and timerActive()
// look theirs up with at(). A TimerId used with them must therefore be listed here.
constexpr TimerId AllTimers[] = {TimerId::Reconnect,   TimerId::SleepGuard, TimerId::KeepAlive,
                                 TimerId::CtcpBurst,   TimerId::SendQueue,  TimerId::SendQueueNote,
                                 TimerId::TypingExpiry};

} // namespace

// The order of the steps matters: the buttons and menus must exist before applyTouchSizes() goes
// through them, and the bar must have its touch heights before m_inputHeight is taken from its
// size hint.
MainWindow::MainWindow(App& app, const Settings& settings)
    : QWidget(nullptr), m_app(app), m_settings(settings)
{
    setWindowTitle(catalogue::text(Msg::MainWindowTitle));
    QIcon icon;
    icon.addFile(QStringLiteral(":/tavlo/tavlo-64.png"));
    icon.addFile(QStringLiteral(":/tavlo/tavlo-256.png"));
    // The desktop theme's icon comes first; the two bundled sizes are the fallback.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("tavlo"), icon));
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // The palette's window colour under the bar; the views fill their own area.
    setAutoFillBackground(true);

    m_strip = new TabStrip(this);
    connect(m_strip, &TabStrip::holdMenuRequested, this,
            [this](QPoint at) { showPopup(MenuId::TabPopup, at); });

    m_topic = new TopicLine(this);
    m_topic->hide();
    m_split = new SplitHandle(this);
    m_split->hide();
    connect(m_split, &SplitHandle::dragged, this, &MainWindow::dragUsersList);
    // The width is stored once, when the handle is let go; while it moves, dragUsersList() changes
    // m_keptUsersWidth in memory only.
    connect(m_split, &SplitHandle::released, this, [this] {
        RegistryKey key;
        writeUsersListWidth(key, m_keptUsersWidth);
    });
    {
        RegistryKey key;
        // A width of 0 means none is kept; the list's own preferred width then matters, see
        // openUsersList().
        m_keptUsersWidth = readUsersListWidth(key);
    }

    m_input = new InputBox(this);
    m_input->setObjectName(QStringLiteral("inputBox"));
    setFocusProxy(m_input);
    connect(m_input, &InputBox::lineEntered, this, [this] { m_app.sendInputLine(); });
    connect(m_input, &InputBox::previousTabRequested, this, [this] { m_app.stepTab(-1); });
    connect(m_input, &InputBox::nextTabRequested, this, [this] { m_app.stepTab(1); });
    connect(m_input, &InputBox::scrollRequested, this,
            [this](ScrollCommand command) { m_app.scrollCurrentView(command); });
    connect(m_input, &InputBox::recallRequested, this,
            [this](int step) { m_app.recallTabLine(step); });
    connect(m_input, &InputBox::holdMenuRequested, this,
            [this](QPoint at) { m_app.showEditMenu(at); });
    // Ctrl+C with nothing selected in the box, and Ctrl+F: the current tab's view.
    const auto currentView = [this]() -> ChatView* {
        // The view on show is found by its visibility. While the window itself is hidden no view
        // counts as visible, so the callers must expect null.
        const auto shown = std::find_if(m_views.begin(), m_views.end(),
                                        [](const ChatView* v) { return v->isVisible(); });
        return shown != m_views.end() ? *shown : nullptr;
    };
    connect(m_input, &InputBox::copyRequested, this, [currentView] {
        if (ChatView* view = currentView()) {
            view->copySelection();
        }
    });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [currentView] {
        if (ChatView* view = currentView()) {
            view->openFindBar();
        }
    });

    // Tab keys and the commands' keys work wherever the keyboard is in the window (the
    // find bar too); the menu items only show them.
    for (const WindowKey& key : windowKeys()) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromUtf16(key.keys)), this);
        // The lambda holds a reference to the table's row, not a copy, so the rows windowKeys()
        // returns must outlive the window.
        connect(shortcut, &QShortcut::activated, this, [this, &key] { m_app.windowKey(key); });
    }

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("bottomBar"));
    auto* barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    buildMenus();
    barLayout->addWidget(makeBarButton(catalogue::text(Msg::Commands), MenuId::Commands));
    // Who is typing, under the input box in the room between the buttons.
    m_typing = new TypingLine(m_bar);
    // The stretch gives the typing line all the spare width, which pushes the away mark and the
    // Menu button to the right end.
    barLayout->addWidget(m_typing, 1);
    // Beside the Menu button, shown only while the server has the user away.
    m_awayMark = new QLabel(catalogue::text(Msg::AwayMark), m_bar);
    m_awayMark->setObjectName(QStringLiteral("awayMark"));
    m_awayMark->setVisible(false);
    barLayout->addWidget(m_awayMark);
    barLayout->addWidget(makeBarButton(catalogue::text(Msg::Menu), MenuId::Menu));
    applyTouchSizes();
    m_bar->adjustSize();
    // The input box is as tall as the bar, or as its own text needs where that is taller.
    m_inputHeight = std::max(m_bar->sizeHint().height(), m_input->sizeHint().height());

    for (const TimerId id : AllTimers) {
        auto* timer = new QTimer(this);
        // The cycle's periods are exact (a coarse timer may fire 5 % early).
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] { m_app.timerFired(id); });
        m_timers[id] = timer;
    }

    m_frameWatch.setInterval(FrameWatchMs);
    connect(&m_frameWatch, &QTimer::timeout, this, &MainWindow::watchFrame);

    // Both signals are needed: relayout() uses the keyboard's rectangle only while the keyboard is
    // visible, so either change can alter the result.
    if (QInputMethod* method = QGuiApplication::inputMethod()) {
        connect(method, &QInputMethod::keyboardRectangleChanged, this, [this] { relayout(); });
        connect(method, &QInputMethod::visibleChanged, this, [this] { relayout(); });
    }
}

MainWindow::~MainWindow()
{
    // The tab list owns the views; it is gone (or emptied) before the window.
    m_views.clear();
}

// While `tabs` is null, relayout() does without a topic line, a users list beside the chat and
// scrolling to the end.
void MainWindow::setTabs(TabList* tabs)
{
    m_tabs = tabs;
    m_strip->setTabList(tabs);
}

// A screen up to 480 wide gets the window full screen. On a wider one the window is placed without
// knowing its frame, shown, and then watched until watchFrame() can place it again with the frame
// counted in.
void MainWindow::showAtStartSize()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available =
        screen ? screen->availableGeometry() : QRect(QPoint(0, 0), FirstWindowSize);
    if (available.width() <= NarrowScreenWidth) {
        // Sized first as well: without a window manager the full-screen state alone does
        // not resize the window.
        setGeometry(screen ? screen->geometry() : available);
        showFullScreen();
    } else {
        {
            RegistryKey key;
            // Read before fitToScreen(), which takes the kept placement as one of its inputs.
            m_keptPlacement = readWindowPlacement(key);
        }
        fitToScreen();
        show();
        // The window manager frames the window a moment after it is shown, and Qt learns
        // the frame's size from it; the position need not change, so no move says so.
        m_frameWatch.start();
    }
    relayout();
}

int MainWindow::minimumTargetHeight() const
{
    ScreenFacts facts;
    for (const QInputDevice* device : QInputDevice::devices()) {
        // One touch screen among the devices is enough; later devices cannot clear the flag.
        facts.touchScreen =
            facts.touchScreen || device->type() == QInputDevice::DeviceType::TouchScreen;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        facts.widthDp = screen->availableGeometry().width();
    }
    // The namespace is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return tavlo::minimumTargetHeight(facts, m_settings.TouchSizes);
}

void MainWindow::applyTouchSizes()
{
    const int height = minimumTargetHeight();
    m_strip->setMinimumTabHeight(height);
    for (QPushButton* button : m_bar->findChildren<QPushButton*>()) {
        button->setMinimumHeight(height);
    }
    // One style serves all the menus and is made when a positive height is first wanted.
    // QWidget::setStyle() does not take ownership, so the window becomes its parent and frees it.
    if (height > 0 && m_menuStyle == nullptr) {
        m_menuStyle = new MenuRowStyle(height);
        m_menuStyle->setParent(this);
    }
    for (auto& [id, menu] : m_menus) {
        // A null style puts the menu back on the application's style.
        menu->setStyle(height > 0 ? m_menuStyle : nullptr);
        // A style set on a widget does not pass to its children, so the submenus get it one by
        // one.
        for (QMenu* sub : menu->findChildren<QMenu*>()) {
            sub->setStyle(height > 0 ? m_menuStyle : nullptr);
        }
    }
    if (m_usersList != nullptr) {
        m_usersList->setMinimumRowHeight(height);
    }
}

// Runs every 50 ms after the window is shown and stops at the first frame with a margin. The tick
// limit ends the watch where no frame ever comes, for example without a window manager.
void MainWindow::watchFrame()
{
    if (++m_frameWatchTicks > FrameWatchTicks || m_fittedWithFrame || isFullScreen()) {
        m_frameWatch.stop();
        return;
    }
    if (windowHandle() != nullptr && !windowHandle()->frameMargins().isNull()) {
        m_frameWatch.stop();
        // With no placement kept from before, the second fit starts from where the window stands
        // now.
        if (!m_keptPlacement) {
            m_keptPlacement = geometry();
        }
        fitToScreen();
    }
}

void MainWindow::fitToScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr || isFullScreen()) {
        return;
    }
    PlacementInput in;
    in.available = screen->availableGeometry();
    // Before the native window exists there is no handle, and the frame counts as zero on all
    // sides.
    in.frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    in.kept = m_keptPlacement;
    // Stays false after a fit without a frame, which keeps watchFrame() looking.
    m_fittedWithFrame = !in.frame.isNull();
    const QRect placed = placeWindow(in);
    if (placed != geometry()) {
        setGeometry(placed);
    }
}

// A full-screen or hidden window is not recorded, so the placement stored earlier stays.
// geometry() leaves out the frame, as the rectangle fitToScreen() sets does.
void MainWindow::rememberPlacement()
{
    if (isFullScreen() || !isVisible()) {
        return;
    }
    RegistryKey key;
    writeWindowPlacement(key, geometry());
}

void MainWindow::bringForward()
{
    // show() alone leaves a minimized window minimized, so its normal state is restored first.
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

void MainWindow::focusInput()
{
    m_input->setFocus();
}

void MainWindow::startTimer(TimerId id, int periodMs)
{
    // Starting a running timer begins its period anew with the new length. The timers are not
    // single-shot: they fire again and again until stopped.
    m_timers.at(id)->start(periodMs);
}

void MainWindow::stopTimer(TimerId id)
{
    m_timers.at(id)->stop();
}

void MainWindow::stopAllTimers()
{
    for (auto& [id, timer] : m_timers) {
        timer->stop();
    }
}

bool MainWindow::timerActive(TimerId id) const
{
    return m_timers.at(id)->isActive();
}

void MainWindow::buildMenus()
{
    for (const MenuId id : {MenuId::Commands, MenuId::Menu, MenuId::EditPopup, MenuId::TabPopup}) {
        m_menus[id] = buildMenu(id);
    }
}

// Turns the flat row table into a menu with one level of submenus. A row of depth 0 goes into the
// top menu, a deeper one into the submenu opened last. So the rows Submenu, Item (depth 1), Item
// (depth 0) give a submenu with one item, followed by an item beside it.
QMenu* MainWindow::buildMenu(MenuId id)
{
    auto* top = new QMenu(menuTitle(id), this);
    // "Add to Macros" and the Edit items follow the input box: read as the popup opens.
    connect(top, &QMenu::aboutToShow, this, [this] { m_app.refreshMenuState(); });
    // Until a submenu row comes, deeper rows land in the top menu as well.
    QMenu* current = top;
    for (const MenuRow& row : menuRows(id)) {
        QMenu* into = row.depth == 0 ? top : current;
        switch (row.kind) {
        case RowKind::Separator:
            into->addSeparator();
            break;
        case RowKind::Submenu:
            current = top->addMenu(QString::fromUtf16(row.text));
            break;
        case RowKind::Item: {
            QAction* action = into->addAction(QString::fromUtf16(row.text));
            const int number = row.number;
            if (const char16_t* keys = menuShortcut(number)) {
                // Shown only: the window's own shortcut runs it, so none may compete.
                action->setShortcut(QKeySequence(QString::fromUtf16(keys)));
                action->setShortcutContext(Qt::WidgetShortcut);
            }
            connect(action, &QAction::triggered, this,
                    [this, number] { m_app.menuCommand(number); });
            // Items of submenus are filed under the top menu's id, which is how action() finds
            // them. The row is kept by address, so the table behind menuRows() must outlive the
            // window.
            m_items.push_back({id, {&row, action}});
            break;
        }
        }
    }
    return top;
}

void MainWindow::setAwayMark(bool away)
{
    m_awayMark->setVisible(away);
}

bool MainWindow::awayMarkShown() const
{
    // Asks whether the mark would show if the bar did, so the answer holds while the window is
    // hidden too.
    return m_awayMark->isVisibleTo(m_bar);
}

QPushButton* MainWindow::makeBarButton(const QString& text, MenuId menu)
{
    auto* button = new QPushButton(text, m_bar);
    // A click on the button leaves the keyboard focus where it was, so typing can go on.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this, button, menu] {
        // Opens upwards from the bar, as a soft-key menu does.
        QMenu* popup = m_menus.at(menu);
        // The hint is used because a menu not yet shown has no final size.
        const QSize size = popup->sizeHint();
        QPoint at = button->mapToGlobal(QPoint(0, 0));
        // The Menu popup lines up with its button's right edge: a button at x 400, 80 wide, with a
        // popup 200 wide gives 400 + 80 - 200 = 280, and both end at 480.
        if (menu == MenuId::Menu) {
            at.rx() += button->width() - size.width();
        }
        at.ry() -= size.height();
        popup->popup(at);
    });
    return button;
}

QMenu* MainWindow::menu(MenuId id) const
{
    return m_menus.at(id);
}

// Gives the first item with this number in the menu or its submenus, or null when there is none.
QAction* MainWindow::action(MenuId id, int number) const
{
    for (const auto& [menu, item] : m_items) {
        if (menu == id && item.row->number == number) {
            return item.action;
        }
    }
    return nullptr;
}

void MainWindow::applyMenuState(const MenuStateInputs& inputs)
{
    for (auto& [menu, item] : m_items) {
        const MenuItemState state = menuItemState(*item.row, inputs);
        item.action->setEnabled(state.enabled);
        item.action->setCheckable(state.checkable);
        // setChecked() does not emit triggered(), so bringing the menus up to date runs no
        // command.
        item.action->setChecked(state.checked);
        item.action->setText(state.text);
    }
}

void MainWindow::setViewSwitches(bool autoScroll, bool clickToCopy)
{
    m_viewShared.autoScroll = autoScroll;
    m_viewShared.clickToCopy = clickToCopy;
}

void MainWindow::showPopup(MenuId id, QPoint globalPos)
{
    m_menus.at(id)->popup(globalPos);
}

// The caller owns the view; m_views holds plain pointers for laying out and for finding the
// visible one.
std::unique_ptr<TabView> MainWindow::createTabView()
{
    auto view = std::make_unique<ChatView>(m_viewShared, m_settings, this);
    ChatView* raw = view.get();
    // The view takes the current rectangle at once, as no relayout() follows here.
    raw->setGeometry(m_layout.view);
    connect(raw, &ChatView::reachedEnd, this, [this](ChatView* v) { m_app.viewReachedEnd(v); });
    // The view's hold menu ends with the tab's actions and "Click to Copy".
    QList<QAction*> holdActions = m_menus.at(MenuId::TabPopup)->actions();
    if (QAction* clickToCopy = action(MenuId::Menu, Cmd::ClickToCopy)) {
        holdActions.append(clickToCopy);
    }
    wireChatView(*raw, m_app, *m_input, holdActions);
    // Takes the pointer out of m_views when the view dies, or relayout() would use a dead one. By
    // then the ChatView part is already gone, so the pointer may only be compared.
    connect(raw, &QObject::destroyed, this, [this, raw] {
        m_views.erase(std::remove(m_views.begin(), m_views.end(), raw), m_views.end());
    });
    m_views.push_back(raw);
    m_input->raise(); // the input box stays above the views' last row
    return view;
}

int MainWindow::stripTextWidth(const QString& name)
{
    return m_strip->stripTextWidth(name);
}

int MainWindow::maxLabelWidth()
{
    return m_strip->maxLabelWidth();
}

void MainWindow::repaintTabStrip()
{
    m_strip->update();
}

void MainWindow::tabSelectionChanged()
{
    m_app.refreshMenuState();
    m_app.refreshUsersList();
    m_app.showTyping();
    if (m_desktop) {
        relayout(); // the topic line and the users list follow the tab
    }
}

void MainWindow::tabTopicChanged(const QString& name)
{
    // Other tabs' topics need nothing now: relayout() reads the topic when their tab is selected.
    if (m_desktop && m_tabs != nullptr && name == m_tabs->currentTabName()) {
        relayout();
    }
}

// On the desktop layout the list is wanted unless the user dismissed it; on the narrow one it
// stays only if the user opened it. A list that opened by itself on widening closes on narrowing,
// while one opened by hand stays through both.
void MainWindow::layoutModeChanged(bool desktop)
{
    const bool open = m_usersList != nullptr;
    const bool wanted = desktop ? !m_usersListDismissed : (open && !m_usersListAuto);
    if (open != wanted) {
        // Raised only around the toggle, so that openUsersList() and closeUsersList() leave the
        // record of the user's choices alone.
        m_autoToggle = true;
        m_app.toggleUsersList();
        m_autoToggle = false;
        m_usersListAuto = wanted;
    }
}

// `x` is the pointer's place in the window. With a window 1000 wide, x at 700 and a handle of 8,
// the list is asked to be 1000 - 700 - 4 = 296 wide.
void MainWindow::dragUsersList(int x)
{
    // The list's right edge stays at the window's; the handle's middle follows the pointer.
    const int wanted = width() - x - SplitHandleWidth / 2;
    // At least 1 is passed on, because 0 would read as no kept width when the pointer goes past
    // the right edge.
    m_keptUsersWidth = usersListWidth({width(), 0, std::max(1, wanted)});
    relayout();
}

// With a list already open, that one is returned and `members` is not used.
UsersListWindow* MainWindow::openUsersList(std::function<UsersSnapshot()> members)
{
    if (m_usersList == nullptr) {
        m_usersList = new UsersListWindow(std::move(members), this);
        m_usersList->setMinimumRowHeight(minimumTargetHeight());
        connect(m_usersList, &UsersListWindow::userAction, this,
                [this](int command, const QString& nick) { m_app.userAction(command, nick); });
        connect(m_usersList, &UsersListWindow::refreshRequested, this,
                [this] { m_app.requestNames(); });
        // Queued: the list must not be deleted inside its own menu's signal.
        connect(
            m_usersList, &UsersListWindow::closeRequested, this,
            [this] {
                if (m_usersList != nullptr) {
                    m_app.toggleUsersList();
                }
            },
            Qt::QueuedConnection);
        connect(m_usersList, &UsersListWindow::preferredWidthChanged, this, [this] {
            // A width the user has dragged wins over the preferred one, so only without it does
            // this change move anything.
            if (m_desktop && m_keptUsersWidth == 0) {
                relayout();
            }
        });
        // Opened by the user: narrowing must not close it, and an earlier dismissal no longer
        // counts.
        if (!m_autoToggle) {
            m_usersListAuto = false;
            m_usersListDismissed = false;
        }
        m_usersList->show();
        // Has the last word on visibility: on the desktop layout the list is hidden again if the
        // current tab is not a channel.
        relayout();
    }
    return m_usersList;
}

void MainWindow::showHelp(const QString& path)
{
    if (m_help == nullptr) {
        m_help = new HelpWindow(this);
    }
    m_help->showPage(path);
}

void MainWindow::closeUsersList()
{
    if (m_usersList != nullptr) {
        if (!m_autoToggle) {
            m_usersListAuto = false;
            // Closing the list counts as a dismissal only on the desktop layout; closed on the
            // narrow one, it may still open by itself when the window widens.
            m_usersListDismissed = m_desktop;
        }
        m_usersList->hide();
        // Deletion waits for the event loop, as signals of the list may still be running. The
        // pointer is cleared before relayout(), which then gives the room back to the views.
        m_usersList->deleteLater();
        m_usersList = nullptr;
        relayout();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window manager's close button is Quit: QUIT, the orderly end, exit 0.
    event->ignore();
    m_app.quit();
}

// Runs on every change of size, tab, topic, keyboard or users list, and works everything out
// afresh from the present state. The strip's metrics are set first, because its height is one of
// the inputs.
void MainWindow::relayout()
{
    const bool desktop = usesDesktopLayout(width());
    if (m_strip->setDesktopMetrics(desktop) && m_tabs != nullptr) {
        m_tabs->remeasureLabels();
    }
    if (desktop != m_desktop) {
        // Stored before the queued call, which reads m_desktop when it runs. If the width crosses
        // back before then, the latest layout counts.
        m_desktop = desktop;
        // Not from inside a resize: opening the list lays the window out again.
        QMetaObject::invokeMethod(
            this, [this] { layoutModeChanged(m_desktop); }, Qt::QueuedConnection);
    }
    // Beside the chat, the list and the topic are a channel's; System and queries have none.
    const bool channel = m_tabs != nullptr && m_app.currentTabIsChannel();
    LayoutInput in;
    in.client = size();
    in.barHeight = m_bar->sizeHint().height();
    in.inputHeight = m_inputHeight;
    in.stripHeight = m_strip->stripHeight();
    // On the narrow layout an open list shows whatever the tab; on the desktop one only beside a
    // channel.
    in.usersList = m_usersList != nullptr && (!desktop || channel);
    in.desktop = desktop;
    if (in.usersList && desktop) {
        in.usersWidth = usersListWidth({width(), m_usersList->preferredWidth(), m_keptUsersWidth});
    }
    // `channel` is true only when m_tabs is set, so the tab list can be asked here without another
    // test. An empty topic gives the line no height.
    m_topic->setTopic(desktop && channel ? m_tabs->currentTopic() : QString());
    in.topicHeight = m_topic->topic().isEmpty() ? 0 : m_topic->lineHeight();
    if (QInputMethod* method = QGuiApplication::inputMethod(); method && method->isVisible()) {
        in.keyboard = method->keyboardRectangle().toRect();
    }
    m_layout = layoutWindow(in);
    m_strip->setGeometry(m_layout.strip);
    m_topic->setGeometry(m_layout.topic);
    // A null rectangle from layoutWindow() means the part has no place in this layout, so it is
    // hidden; the splitter follows the same rule.
    m_topic->setVisible(!m_layout.topic.isNull());
    m_split->setGeometry(m_layout.splitter);
    m_split->setVisible(!m_layout.splitter.isNull());
    // Hidden views are sized too, so a tab that is switched to already fits.
    for (ChatView* view : m_views) {
        view->setGeometry(m_layout.view);
    }
    m_input->setGeometry(m_layout.input);
    m_bar->setGeometry(m_layout.bar);
    if (m_usersList != nullptr) {
        m_usersList->setGeometry(m_layout.usersList);
        // On a tab without members the list is only hidden, not closed, and comes back with the
        // next channel tab.
        m_usersList->setVisible(in.usersList);
    }
    m_input->raise();
    // A new height can leave the last lines out of sight, so with auto-scroll on the current view
    // goes to its end again.
    if (m_app.autoScroll() && m_tabs != nullptr) {
        if (TabView* current = m_tabs->currentView()) {
            current->scrollToEnd();
        }
    }
}

} // namespace tavlo
