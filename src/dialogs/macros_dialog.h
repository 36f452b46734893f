#pragma once

// The Macros List dialog: the macros sorted, with Paste, Add, Edit, Delete and Close in a
// row of buttons and a hold (or right-button) menu on the list. Every way of closing it
// saves the list: at most 20 macros, and as much as the stored form holds. UI thread only.

#include "dialogs/macro_store.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>

class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavlo {

class HoldGesture;

class MacrosDialog final : public QDialog {
    Q_OBJECT
public:
    /// A dialog on `macros` (written back at closing) that pastes into `target` (may be
    /// null: Paste only closes).
    MacrosDialog(QStringList& macros, QLineEdit* target, QWidget* parent = nullptr);

    /// The commands of the buttons and the hold menu, by their numbers (Dlg::Macro*).
    void runCommand(int command);
    /// The list as it is shown, in order.
    QStringList shownItems() const;
    /// The selected row, or -1.
    int selectedRow() const;
    void selectRow(int row);
    /// True while a label is being edited.
    bool editing() const;
    /// The hold menu (for tests: its actions carry the command numbers as data).
    QMenu* holdMenu() const { return m_holdMenu; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillList(int selectRow);
    void startEdit(int row);
    void labelEdited(QTreeWidgetItem* item);
    void paste();
    void showHoldMenu(QPoint globalPos);

    QStringList& m_macros;
    QPointer<QLineEdit> m_target;
    MacroList m_list;
    QTreeWidget* m_view;
    QMenu* m_holdMenu;
    HoldGesture* m_hold;
    int m_editedRow = -1; ///< the row the label edit ends on
    bool m_filling = false;
    bool m_saved = false;
};

} // namespace tavlo
