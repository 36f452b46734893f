#pragma once

// How the program's dialogs take the screen: modal, over the main window and of its size,
// maximised on a small screen, as the device's full-screen dialogs were. UI thread only.

class QDialog;
class QWidget;

namespace tavlo {

/// Screens at most this wide (device-independent pixels) get their dialogs maximised.
inline constexpr int SmallScreenWidth = 480;

/// Makes `dialog` modal and gives it the size and place of `owner` (null: 480 x 800 within
/// the screen), or the whole screen on a small one.
void fitDialogToOwner(QDialog& dialog, const QWidget* owner);

} // namespace tavlo
