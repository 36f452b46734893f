#include "dialogs/dialog_frame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tavlo {

QRect placeDialog(const DialogSizing& in)
{
    const QRect room = in.available.marginsRemoved(in.frame);
    if (in.available.width() <= SmallScreenWidth) {
        return room;
    }
    QSize size = in.natural.expandedTo(in.minimum);
    if (!in.owner.isNull()) {
        size = size.boundedTo(in.owner.size());
    }
    size = size.expandedTo(in.minimum).boundedTo(room.size());
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(in.owner.isNull() ? room.center() : in.owner.center());
    // Inside the free area with the frame: a window near the screen's edge pulls it in.
    placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() + 1 - size.width()));
    placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() + 1 - size.height()));
    return placed;
}

void fitDialogToOwner(QDialog& dialog, const QWidget* owner)
{
    dialog.setModal(true);
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    DialogSizing sizing;
    sizing.available = screen ? screen->availableGeometry() : QRect(0, 0, 480, 800);
    // The dialog is not framed yet; the main window's frame is the best guess of its own.
    if (owner && owner->window()->windowHandle() != nullptr) {
        sizing.frame = owner->window()->windowHandle()->frameMargins();
    }
    if (owner && owner->isVisible() && !owner->window()->isFullScreen()) {
        sizing.owner = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    }
    sizing.natural = dialog.sizeHint();
    sizing.minimum = dialog.minimumSizeHint();
    dialog.setGeometry(placeDialog(sizing));
    if (sizing.available.width() <= SmallScreenWidth) {
        // Without a window manager the state alone does not resize it: sized as well.
        dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    }
}

} // namespace tavlo
