#include "dialogs/dialog_frame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace tavlo {

namespace {

constexpr QSize OwnerlessSize(480, 800);

} // namespace

void fitDialogToOwner(QDialog& dialog, const QWidget* owner)
{
    dialog.setModal(true);
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available =
        screen ? screen->availableGeometry() : QRect(QPoint(0, 0), OwnerlessSize);
    if (available.width() <= SmallScreenWidth) {
        // Sized as well: without a window manager the state alone does not resize it.
        dialog.setGeometry(available);
        dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
        return;
    }
    if (owner && owner->isVisible()) {
        dialog.setGeometry(QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()));
        return;
    }
    QRect frame(QPoint(0, 0), OwnerlessSize.boundedTo(available.size()));
    frame.moveCenter(available.center());
    dialog.setGeometry(frame);
}

} // namespace tavlo
