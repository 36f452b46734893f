#pragma once

// Where the main window opens: its size from the last run (480 x 800 the first time), made to
// fit the screen's free area together with the window manager's frame, so that the bottom
// bar is never off-screen. A pure function, and the four settings that keep the placement.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

namespace tavlo {

class RegistryKey;

/// The window's client area at the first start, in device-independent pixels.
inline constexpr QSize FirstWindowSize(480, 800);
/// Smallest client area a kept placement is shrunk or grown to.
inline constexpr QSize SmallestWindowSize(240, 320);

/// What the placement depends on.
struct PlacementInput {
    QRect available;           ///< the screen's area free of panels
    QMargins frame;            ///< the window manager's frame around the client area
    std::optional<QRect> kept; ///< the client area at the end of the last run
};

/// The client area to open with: the kept one (or FirstWindowSize at the top left), shrunk
/// so that it fits `available` with its frame, and moved inside where it would stick out.
QRect placeWindow(const PlacementInput& input);

/// The client area the settings keep (WindowX, WindowY, WindowWidth, WindowHeight); nothing
/// when one is missing or the size is empty.
std::optional<QRect> readWindowPlacement(const RegistryKey& key);
/// Keeps `client` for the next start.
void writeWindowPlacement(RegistryKey& key, const QRect& client);

/// Widest users list a kept width may give (device-independent pixels).
inline constexpr int MaxKeptUsersListWidth = 4000;
/// The width the user dragged the users list to (UsersListWidth); 0 when none is kept or
/// the value is out of range.
int readUsersListWidth(const RegistryKey& key);
/// Keeps the dragged width `width` for the next start.
void writeUsersListWidth(RegistryKey& key, int width);

} // namespace tavlo
