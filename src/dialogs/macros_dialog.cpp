/*
 * Edits a sorted list of texts through a tree view that is rebuilt from m_list after an add, a
 * delete or a closed label editor. Buttons, hold menu and double click all end in runCommand. A
 * label edit runs in two steps: itemChanged stores the text and notes the row it sorts to, then
 * closeEditor refills the view and selects that row. Closing goes through done(), which writes the
 * list to the settings and hands back to the caller's list what was kept.
 */
#include "dialogs/macros_dialog.h"

#include "catalogue/catalogue.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_ids.h"
#include "platform/hold_gesture.h"
#include "settings/registry_key.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavlo {

namespace {

/// How far a press may wander and still count as held.
constexpr int HoldSlop = 8;

struct CommandText {
    int command;
    const char16_t* text;
};

/// The row of buttons (menu 115 flattened) and the hold menu (menu 133).
constexpr CommandText ButtonCommands[] = {
    {Dlg::MacroPaste, u"Paste"},   {Dlg::MacroAdd, u"Add"},     {Dlg::MacroEdit, u"Edit"},
    {Dlg::MacroDelete, u"Delete"}, {Dlg::MacroClose, u"Close"},
};
constexpr CommandText HoldCommands[] = {
    {Dlg::MacroPaste, u"Paste"},
    {Dlg::MacroAdd, u"Add"},
    {Dlg::MacroEdit, u"Edit"},
    {Dlg::MacroDelete, u"Delete"},
};

/// The list, telling whether a label is being edited.
class MacroView final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    bool editingLabel() const { return state() == QAbstractItemView::EditingState; }
};

} // namespace

MacrosDialog::MacrosDialog(QStringList& macros, QLineEdit* target, QWidget* parent)
    : QDialog(parent), m_macros(macros), m_target(target), m_list(macros)
{
    setWindowTitle(catalogue::text(Msg::MacrosList));
    setObjectName(QStringLiteral("MacrosList"));
    auto* layout = new QVBoxLayout(this);

    m_view = new MacroView(this);
    m_view->setObjectName(QStringLiteral("Macros"));
    m_view->setColumnCount(1);
    m_view->setHeaderLabels({catalogue::text(Msg::MacrosList)});
    m_view->header()->setSectionsClickable(false);
    m_view->header()->setStretchLastSection(true);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the edit key starts an edit from the view itself, which leaves the double click free
    // for Paste.
    m_view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events of a scrolling view arrive at its viewport, so the filter has to sit there and
    // not on the view.
    m_view->viewport()->installEventFilter(this);
    layout->addWidget(m_view, 1);
    connect(m_view, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { labelEdited(item); });
    // After the view has let go of the editor: the list can be refilled safely.
    connect(m_view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { fillList(m_editedRow); });
    connect(m_view, &QTreeWidget::customContextMenuRequested, this,
            [this](QPoint at) { showHoldMenu(m_view->viewport()->mapToGlobal(at)); });
    connect(m_view, &QTreeWidget::itemDoubleClicked, this, [this] { runCommand(Dlg::MacroPaste); });

    m_holdMenu = new QMenu(catalogue::text(Msg::Popup), this);
    for (const CommandText& c : HoldCommands) {
        QAction* action = m_holdMenu->addAction(QString::fromUtf16(c.text));
        action->setData(c.command);
        const int command = c.command;
        connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
    }
    m_hold = new HoldGesture(this, HoldSlop);
    // The press's place in the list, mapped to the screen as the list lies now.
    connect(m_hold, &HoldGesture::held, this,
            [this] { showHoldMenu(m_view->viewport()->mapToGlobal(m_hold->pressPos())); });

    auto* keys = new QHBoxLayout;
    for (const CommandText& c : ButtonCommands) {
        auto* button = new QPushButton(QString::fromUtf16(c.text), this);
        button->setObjectName(QString::fromUtf16(c.text));
        button->setAutoDefault(false);
        const int command = c.command;
        connect(button, &QPushButton::clicked, this, [this, command] { runCommand(command); });
        keys->addWidget(button);
        // The stretches set Paste at one end, Close at the other, and Add, Edit and Delete between
        // them.
        if (c.command == Dlg::MacroPaste || c.command == Dlg::MacroDelete) {
            keys->addStretch(1);
        }
    }
    layout->addLayout(keys);

    fillList(0);
    m_view->setFocus();
    fitDialogToOwner(*this, parent);
}

void MacrosDialog::fillList(int select)
{
    // Setting the flags of an item already in the view emits itemChanged. Without this guard
    // labelEdited would take that for a user's edit and change m_list while the loop is still
    // walking through it.
    m_filling = true;
    m_view->clear();
    for (const QString& text : m_list.items()) {
        auto* item = new QTreeWidgetItem(m_view, {text});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    m_filling = false;
    selectRow(select);
}

void MacrosDialog::selectRow(int row)
{
    // An index outside the list, such as -1 or row 0 of an empty list, gives null and ends with
    // nothing selected.
    QTreeWidgetItem* item = m_view->topLevelItem(row);
    if (item == nullptr) {
        m_view->clearSelection();
        return;
    }
    m_view->setCurrentItem(item);
    item->setSelected(true);
}

int MacrosDialog::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_view->selectedItems();
    return selected.isEmpty() ? -1 : m_view->indexOfTopLevelItem(selected.front());
}

QStringList MacrosDialog::shownItems() const
{
    QStringList items;
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
        items.append(m_view->topLevelItem(i)->text(0));
    }
    return items;
}

bool MacrosDialog::editing() const
{
    // The cast holds because the constructor makes m_view a MacroView.
    return static_cast<const MacroView*>(m_view)->editingLabel();
}

void MacrosDialog::runCommand(int command)
{
    const int row = selectedRow();
    switch (command) {
    case Dlg::MacroPaste:
        paste();
        break;
    case Dlg::MacroAdd: {
        m_view->setFocus();
        // The new text goes to its sorted place, not to the end, and its item exists only after
        // fillList, so the edit has to start last.
        const int added = m_list.add();
        fillList(added);
        startEdit(added);
        break;
    }
    case Dlg::MacroEdit:
        if (row >= 0) {
            m_view->setFocus();
            startEdit(row);
        }
        break;
    case Dlg::MacroDelete:
        if (row >= 0 && m_list.remove(row)) {
            // The selection stays on the same row number, or moves to the new last row. With three
            // macros, deleting row 2 leaves two and selects min(2, 1) = 1; deleting the only one
            // gives -1, which clears the selection.
            fillList(std::min(row, m_list.count() - 1));
        }
        break;
    case Dlg::MacroClose:
        reject();
        break;
    default:
        break;
    }
}

void MacrosDialog::startEdit(int row)
{
    // An edit given up without a change sends no itemChanged, so closeEditor then selects this row
    // again.
    m_editedRow = row;
    if (QTreeWidgetItem* item = m_view->topLevelItem(row)) {
        m_view->setCurrentItem(item);
        m_view->editItem(item, 0);
    }
}

// Runs when the editor hands over its text, before it closes. With "b" and "d" in the list,
// changing row 0 to "x" returns row 1, and that row is selected after the refill. The view itself
// is left alone here because its editor is still open.
void MacrosDialog::labelEdited(QTreeWidgetItem* item)
{
    if (m_filling) {
        return;
    }
    // An empty label keeps the old text; the item moves to its sorted place when the
    // editor has closed.
    m_editedRow = m_list.setText(m_view->indexOfTopLevelItem(item), item->text(0));
}

void MacrosDialog::paste()
{
    const int row = selectedRow();
    if (row < 0) {
        return;
    }
    // The target is a guarded pointer, so it is null as well when the line edit was destroyed
    // while the dialog was open.
    if (m_target) {
        m_target->insert(m_list.at(row).left(MaxMacroLength));
    }
    reject();
}

void MacrosDialog::done(int result)
{
    if (result == QDialog::Accepted && editing()) {
        return; // the label's edit takes the key
    }
    // The list is saved once even if done() is called again. The caller's list gets what
    // saveMacros kept, which can be shorter than the list shown.
    if (!m_saved) {
        m_saved = true;
        RegistryKey key;
        m_macros = saveMacros(key, m_list.items());
    }
    QDialog::done(result);
}

void MacrosDialog::showHoldMenu(QPoint globalPos)
{
    m_hold->cancel();
    // The item under the point becomes current first, since the menu's commands act on the
    // selected row. Over empty space the earlier selection stays.
    if (QTreeWidgetItem* item = m_view->itemAt(m_view->viewport()->mapFromGlobal(globalPos))) {
        m_view->setCurrentItem(item);
    }
    m_holdMenu->popup(globalPos);
}

bool MacrosDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_hold->press(mouse->position().toPoint(), mouse->globalPosition().toPoint());
            }
            break;
        }
        case QEvent::MouseMove:
            m_hold->move(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::MouseButtonRelease:
            m_hold->release();
            break;
        default:
            break;
        }
    }
    // The gesture only listens: the events go on to the view, so pressing still selects and
    // scrolls as usual.
    return QDialog::eventFilter(watched, event);
}

} // namespace tavlo
