/*
 * Shows the members of a channel as a list under a heading that counts them, and turns presses and
 * menu choices into signals. A full refresh runs from scheduleRebuild() through the event loop to
 * rebuildNow(), which takes a snapshot from m_members, measures it and resets the model. Single
 * changes go through record() and apply() to the model instead, and are dropped while a rebuild is
 * due. The model's signals then drive updateHeading(), while the measuring methods keep
 * m_widestRow, from which preferredWidth() is worked out. Mouse events reach the widget through a
 * filter on the view's viewport, which selects a row and opens the menu.
 */
#include "dialogs/users_list_window.h"

#include "catalogue/catalogue.h"
#include "input/command_ids.h"
#include "input/user_actions.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tavlo {

namespace {

/// A flood of changes reaches the view at most this often (about a frame): the view lays
/// out every row for each change it hears of.
constexpr int ViewUpdateMs = 30;

/// How many of the longest nicks a rebuild measures in pixels: the widest row is among them
/// but for a font's odd widths, and measuring every nick of a big channel would stall.
constexpr std::size_t MeasuredNicks = 48;

/// Rows at least a given height tall, as a finger needs them; away members dimmed.
class MinimumRowDelegate final : public QStyledItemDelegate {
public:
    MinimumRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height)
    {
    }
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills the option's palette from the index, so it has to come before the
        // colours are changed.
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(UsersListModel::AwayRole).toBool()) {
            const QColor dim = option->palette.color(QPalette::Disabled, QPalette::Text);
            option->palette.setColor(QPalette::Text, dim);
            // The selected row draws with this colour, so an away member stays dimmed when
            // selected too.
            option->palette.setColor(QPalette::HighlightedText, dim);
        }
    }
    // Only raises the height the style asks for: with a minimum of 40, a row of 22 becomes 40;
    // with a minimum of 0 it stays 22.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), m_height));
        return size;
    }

private:
    int m_height;
};

} // namespace

// Without users the heading is the bare title. Otherwise the singular texts are chosen for exactly
// 1, each count on its own: 5 users and 1 op take the plural form for users and the singular one
// for ops, and 0 ops take the plural form.
QString usersHeading(int users, int ops)
{
    if (users <= 0) {
        return catalogue::text(Msg::Users);
    }
    const QString members = users == 1 ? catalogue::text(Msg::UsersHeadingOneUser)
                                       : catalogue::format(Msg::UsersHeadingUsers, {users});
    const QString operators = ops == 1 ? catalogue::text(Msg::UsersHeadingOneOp)
                                       : catalogue::format(Msg::UsersHeadingOps, {ops});
    return catalogue::format(Msg::UsersHeading, {members, operators});
}

// Goes straight to the model, past record(): a UserEntry carries no away state or account, so a
// rebuild that is due would not bring them.
void UsersListWindow::setUserAway(const QString& nick, bool away)
{
    m_model.setUserAway(nick, away);
}

void UsersListWindow::setUserAccount(const QString& nick, const QString& account)
{
    m_model.setUserAccount(nick, account);
}

void UsersListWindow::setMinimumRowHeight(int height)
{
    QAbstractItemDelegate* old = m_view->itemDelegate();
    m_view->setItemDelegate(new MinimumRowDelegate(height, m_view));
    // The view does not own its delegate, so the old one is deleted by hand, and only after the
    // new one is set, so that the view never points at a deleted object.
    delete old;
}

UsersListWindow::UsersListWindow(std::function<UsersSnapshot()> members, QWidget* parent)
    : QWidget(parent), m_members(std::move(members))
{
    setObjectName(QStringLiteral("usersList"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_heading = new QLabel(catalogue::text(Msg::Users), this);
    m_heading->setObjectName(QStringLiteral("usersListHeading"));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_heading);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("usersListView"));
    m_model.setViewUpdateInterval(ViewUpdateMs);
    m_view->setModel(&m_model);
    m_view->setItemDelegate(new MinimumRowDelegate(0, m_view));
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true); // thousands of rows lay out without measuring each
    m_view->setItemsExpandable(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFocusPolicy(Qt::NoFocus); // typing stays in the input box
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->header()->setStretchLastSection(true);
    m_view->header()->setSectionsClickable(false);
    m_view->setHeaderHidden(true); // the heading above counts the members instead
    // A scroll area gets its mouse events on the viewport, so a filter on the view itself would
    // miss the presses.
    m_view->viewport()->installEventFilter(this);
    layout->addWidget(m_view);

    m_menu = new QMenu(this);
    // A line for the account of the selected user, filled and shown by showMenu() only when an
    // account is known.
    m_account = m_menu->addAction(QString());
    m_account->setEnabled(false); // it tells, it does nothing
    m_account->setVisible(false);
    for (const UserActionItem& item : usersListMenuItems()) {
        // Number 0 marks a separator in the menu table.
        if (item.number == 0) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(QString::fromUtf16(item.text));
        const int number = item.number;
        connect(action, &QAction::triggered, this, [this, number] { runMenuCommand(number); });
        if (number == Cmd::UsersListRefresh) {
            // setRefreshEnabled() and runMenuCommand() use this pointer unchecked, so the menu
            // table has to keep an entry for the refresh command.
            m_refresh = action;
        }
    }

    connect(&m_hold, &HoldGesture::held, this, &UsersListWindow::showMenu);
    // The count follows every change the view hears of (per batch under a flood).
    connect(&m_model, &QAbstractItemModel::modelReset, this, &UsersListWindow::updateHeading);
    connect(&m_model, &QAbstractItemModel::layoutChanged, this, &UsersListWindow::updateHeading);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &UsersListWindow::updateHeading);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &UsersListWindow::updateHeading);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &UsersListWindow::updateHeading);
    connect(&m_model, &QAbstractItemModel::rowsMoved, this, &UsersListWindow::updateHeading);
}

QString UsersListWindow::heading() const
{
    return m_heading->text();
}

// The operators are counted with everyone ranked above them: with modes "qaohv", 'o' is at 2, so
// levels 0 to 2 count. Without an 'o' mode the count is 0.
void UsersListWindow::updateHeading()
{
    const qsizetype opLevel = m_statusModes.indexOf(u'o');
    const int ops = opLevel < 0 ? 0 : m_model.membersAtOrAbove(static_cast<int>(opLevel));
    const QString text = usersHeading(m_model.rowCount(), ops);
    if (text == m_heading->text()) {
        return;
    }
    // A new text matters to the layout only if the heading is, or was, wider than the rows, so the
    // result is compared and not the text.
    const int before = preferredWidth();
    m_heading->setText(text);
    if (preferredWidth() != before) {
        Q_EMIT preferredWidthChanged();
    }
}

// The wider of the heading and the rows with their trimmings. For a widest row of 120, a focus
// margin of 2, a frame of 1 and a scroll bar of 16, the rows need 120 + 8 + 2 + 16 = 146; a
// heading of 150 would win.
int UsersListWindow::preferredWidth() const
{
    const int heading = m_heading->fontMetrics().horizontalAdvance(m_heading->text()) +
                        m_heading->contentsMargins().left() + m_heading->contentsMargins().right();
    // The row's text margins, the view's frame and a scroll bar that may come.
    const int rowMargins =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 2);
    const int frame = 2 * m_view->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
    return std::max(heading, m_widestRow + rowMargins + frame + scrollBar);
}

// Only ever widens: a member who leaves or takes a shorter nick does not shrink the width, which
// waits for measureRows(). The widest status symbol is always added, so a later mode change cannot
// make the row outgrow the measure.
void UsersListWindow::measureRow(const QString& nick)
{
    const QFontMetrics metrics = m_view->fontMetrics();
    int symbol = 0;
    for (const QChar c : m_model.statusSymbols()) {
        symbol = std::max(symbol, metrics.horizontalAdvance(c));
    }
    const int width = symbol + metrics.horizontalAdvance(nick.left(MaxUserRowLength));
    if (width > m_widestRow) {
        m_widestRow = width;
        Q_EMIT preferredWidthChanged();
    }
}

void UsersListWindow::measureRows(const std::vector<UserEntry>& members)
{
    std::vector<const QString*> longest;
    longest.reserve(members.size());
    for (const UserEntry& entry : members) {
        longest.push_back(&entry.nick);
    }
    const auto longer = [](const QString* a, const QString* b) { return a->size() > b->size(); };
    if (longest.size() > MeasuredNicks) {
        // Moves the 48 longest nicks to the front, in no particular order, without sorting the
        // rest. The size check above keeps the middle iterator inside the vector; shorter lists
        // are measured whole.
        std::nth_element(longest.begin(), longest.begin() + MeasuredNicks, longest.end(), longer);
        longest.resize(MeasuredNicks);
    }
    const int before = m_widestRow;
    // Starts from zero so that the width can shrink again, unlike in measureRow(); an empty list
    // leaves it at 0.
    m_widestRow = 0;
    const QFontMetrics metrics = m_view->fontMetrics();
    int symbol = 0;
    for (const QChar c : m_model.statusSymbols()) {
        symbol = std::max(symbol, metrics.horizontalAdvance(c));
    }
    for (const QString* nick : longest) {
        m_widestRow =
            std::max(m_widestRow, symbol + metrics.horizontalAdvance(nick->left(MaxUserRowLength)));
    }
    if (m_widestRow != before) {
        Q_EMIT preferredWidthChanged();
    }
}

UsersListWindow::~UsersListWindow() = default;

// Calls made before the queued rebuild runs collapse into one, so a caller may ask after every
// change.
void UsersListWindow::scheduleRebuild()
{
    if (m_rebuildPending) {
        return;
    }
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct rebuildNow() in the meantime has cleared the flag, and the queued call then
            // has nothing left to do.
            if (m_rebuildPending) {
                rebuildNow();
            }
        },
        Qt::QueuedConnection);
}

void UsersListWindow::rebuildNow()
{
    // Cleared before the members are read, so that a rebuild asked for during that call is queued
    // anew and not swallowed.
    m_rebuildPending = false;
    UsersSnapshot snapshot = m_members ? m_members() : UsersSnapshot();
    // The modes, symbols and widths are set before setMembers(): its reset signal makes
    // updateHeading() read the modes, measureRows() reads the symbols from the model, and the
    // member vector is moved away at the end.
    m_statusModes = snapshot.statusModes;
    m_model.setStatusSymbols(snapshot.statusSymbols);
    measureRows(snapshot.members);
    m_model.setMembers(std::move(snapshot.members));
}

// A dropped change is not replayed later, so the source behind m_members must hold it by the time
// the queued rebuild runs.
void UsersListWindow::record(Change change)
{
    // A rebuild that is due reads the members with this change in them.
    if (!m_rebuildPending) {
        apply(change);
    }
}

void UsersListWindow::apply(const Change& change)
{
    switch (change.kind) {
    case Change::Add:
        m_model.addUser(change.first);
        measureRow(change.first);
        break;
    case Change::Remove:
        m_model.removeUser(change.first);
        break;
    case Change::Rename:
        m_model.renameUser(change.first, change.second);
        measureRow(change.second);
        break;
    case Change::Modes:
        // With modes "qaohv", "+ov-h alice bob carol" gives alice level 2, gives bob level 4 and
        // takes level 3 from carol.
        for (const StatusChange& status : statusChangesOf(change.first, m_statusModes)) {
            m_model.setUserLevel(status.nick, status.level, status.on);
        }
        break;
    }
}

void UsersListWindow::addUser(const QString& nick)
{
    record({Change::Add, nick, {}});
}

void UsersListWindow::removeUser(const QString& nick)
{
    record({Change::Remove, nick, {}});
}

void UsersListWindow::renameUser(const QString& oldNick, const QString& newNick)
{
    record({Change::Rename, oldNick, newNick});
}

void UsersListWindow::changeModes(const QString& change)
{
    record({Change::Modes, change, {}});
}

void UsersListWindow::setRefreshEnabled(bool enabled)
{
    m_refresh->setEnabled(enabled);
}

QString UsersListWindow::selectedUserNick()
{
    // The selection follows its member only once the view heard of the latest moves.
    m_model.flushViewUpdates();
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    // Single selection leaves at most one row here; an empty nick tells the callers that none is
    // selected.
    return selected.isEmpty() ? QString() : m_model.nickAt(selected.front().row());
}

// Refresh and close need no user. Every other number is sent on with the nick selected when the
// command runs, and nothing is sent when no row is selected.
void UsersListWindow::runMenuCommand(int number)
{
    switch (number) {
    case Cmd::UsersListRefresh:
        // Checked here as well, since a direct call does not pass through the menu's disabled
        // entry.
        if (m_refresh->isEnabled()) {
            Q_EMIT refreshRequested();
        }
        return;
    case Cmd::UsersListClose:
        Q_EMIT closeRequested();
        return;
    default:
        break;
    }
    const QString nick = selectedUserNick();
    if (!nick.isEmpty()) {
        Q_EMIT userAction(number, nick);
    }
}

void UsersListWindow::showMenu(QPoint globalPos)
{
    // Drops a hold still in progress, so that it does not open the menu a second time.
    m_hold.cancel();
    const QString account = m_model.userAccount(selectedUserNick());
    m_account->setVisible(!account.isEmpty());
    if (!account.isEmpty()) {
        QString text = catalogue::format(Msg::UserAccount, {account});
        // A single '&' in an action's text marks a shortcut letter and is not drawn; "R&D" has to
        // be passed as "R&&D" to show as written.
        m_account->setText(text.replace(u'&', QStringLiteral("&&")));
    }
    // Returns at once; the choice arrives later through the actions' triggered signals.
    m_menu->popup(globalPos);
}

bool UsersListWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        m_model.flushViewUpdates(); // the row under the finger as it is now
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex at = m_view->indexAt(mouse->position().toPoint());
        // A press below the last row leaves the selection alone, so the menu then still acts on
        // the user selected before.
        if (at.isValid()) {
            m_view->setCurrentIndex(at);
        }
        if (mouse->button() == Qt::RightButton) {
            showMenu(mouse->globalPosition().toPoint());
            // The view does not see the right press; the row was already selected above.
            return true;
        }
        // The first position is in the viewport's coordinates, like those passed on by the moves
        // below; the global one is where a menu can open.
        m_hold.press(mouse->position().toPoint(), mouse->globalPosition().toPoint());
        break;
    }
    case QEvent::MouseMove: {
        m_hold.move(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        m_hold.release();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlo
