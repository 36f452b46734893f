#pragma once

// How the program's dialogs take the screen: modal, on a desktop at their natural size (at
// most the main window's) over the main window; on a small screen the whole free area with
// the window manager's frame, so that every button stays on the screen. UI thread only.

#include <QMargins>
#include <QRect>
#include <QSize>

class QDialog;
class QWidget;

namespace tavlo {

/// Screens at most this wide (device-independent pixels) get their dialogs maximised.
inline constexpr int SmallScreenWidth = 480;

/// What a dialog's place depends on.
struct DialogSizing {
    QRect available; ///< the screen's area free of panels
    QMargins frame;  ///< the window manager's frame (as around the main window)
    QRect owner;     ///< the main window's client area on the screen; null without one
    QSize natural;   ///< the dialog's size hint
    QSize minimum;   ///< the smallest size its layout allows
};

/// The dialog's client area. On a small screen: the free area less the frame. Elsewhere:
/// the natural size, at least the minimum, at most the owner's size and the free area less
/// the frame, centred on the owner (or the free area), and kept inside the free area.
QRect placeDialog(const DialogSizing& sizing);

/// Makes `dialog` modal and places it with placeDialog() for `owner` (may be null).
void fitDialogToOwner(QDialog& dialog, const QWidget* owner);

} // namespace tavlo
