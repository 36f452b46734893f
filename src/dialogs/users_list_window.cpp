#include "dialogs/users_list_window.h"

#include "catalogue/catalogue.h"
#include "input/command_ids.h"
#include "input/user_actions.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tavlo {

namespace {

/// A flood of changes reaches the view at most this often (about a frame): the view lays
/// out every row for each change it hears of.
constexpr int ViewUpdateMs = 30;

/// Rows at least a given height tall, as a finger needs them; away members dimmed.
class MinimumRowDelegate final : public QStyledItemDelegate {
public:
    MinimumRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height)
    {
    }
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(UsersListModel::AwayRole).toBool()) {
            const QColor dim = option->palette.color(QPalette::Disabled, QPalette::Text);
            option->palette.setColor(QPalette::Text, dim);
            option->palette.setColor(QPalette::HighlightedText, dim);
        }
    }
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
    delete old;
}

UsersListWindow::UsersListWindow(std::function<UsersSnapshot()> members, QWidget* parent)
    : QWidget(parent), m_members(std::move(members))
{
    setObjectName(QStringLiteral("usersList"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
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
    m_view->viewport()->installEventFilter(this);
    layout->addWidget(m_view);

    m_menu = new QMenu(this);
    m_account = m_menu->addAction(QString());
    m_account->setEnabled(false); // it tells, it does nothing
    m_account->setVisible(false);
    for (const UserActionItem& item : usersListMenuItems()) {
        if (item.number == 0) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(QString::fromUtf16(item.text));
        const int number = item.number;
        connect(action, &QAction::triggered, this, [this, number] { runMenuCommand(number); });
        if (number == Cmd::UsersListRefresh) {
            m_refresh = action;
        }
    }

    connect(&m_hold, &HoldGesture::held, this, &UsersListWindow::showMenu);
}

UsersListWindow::~UsersListWindow() = default;

void UsersListWindow::scheduleRebuild()
{
    if (m_rebuildPending) {
        return;
    }
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_rebuildPending) {
                rebuildNow();
            }
        },
        Qt::QueuedConnection);
}

void UsersListWindow::rebuildNow()
{
    m_rebuildPending = false;
    UsersSnapshot snapshot = m_members ? m_members() : UsersSnapshot();
    m_statusModes = snapshot.statusModes;
    m_model.setStatusSymbols(snapshot.statusSymbols);
    m_model.setMembers(std::move(snapshot.members));
    const std::vector<Change> again = std::move(m_changesSinceRequest);
    m_changesSinceRequest.clear();
    for (const Change& change : again) {
        apply(change);
    }
}

void UsersListWindow::record(Change change)
{
    if (m_rebuildPending) {
        m_changesSinceRequest.push_back(std::move(change));
    } else {
        apply(change);
    }
}

void UsersListWindow::apply(const Change& change)
{
    switch (change.kind) {
    case Change::Add:
        m_model.addUser(change.first);
        break;
    case Change::Remove:
        m_model.removeUser(change.first);
        break;
    case Change::Rename:
        m_model.renameUser(change.first, change.second);
        break;
    case Change::Modes:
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
    return selected.isEmpty() ? QString() : m_model.nickAt(selected.front().row());
}

void UsersListWindow::runMenuCommand(int number)
{
    switch (number) {
    case Cmd::UsersListRefresh:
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
    m_hold.cancel();
    const QString account = m_model.userAccount(selectedUserNick());
    m_account->setVisible(!account.isEmpty());
    if (!account.isEmpty()) {
        QString text = catalogue::format(Msg::UserAccount, {account});
        m_account->setText(text.replace(u'&', QStringLiteral("&&")));
    }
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
        if (at.isValid()) {
            m_view->setCurrentIndex(at);
        }
        if (mouse->button() == Qt::RightButton) {
            showMenu(mouse->globalPosition().toPoint());
            return true;
        }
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
