#include "app/window_layout.h"

#include <algorithm>

namespace tavlo {

WindowLayout layoutWindow(const LayoutInput& in)
{
    WindowLayout out;
    const int width = in.client.width();
    const int bar = in.barHeight == 0 ? FallbackBarHeight : in.barHeight;
    out.menuBarHeight = bar;

    // A keyboard that covers part of the window takes the bar's place: everything else
    // moves above it. Otherwise the bar keeps the bottom rows.
    const QRect window(QPoint(0, 0), in.client);
    const bool keyboardUp = !in.keyboard.isEmpty() && in.keyboard.intersects(window);
    int height = in.client.height();
    if (keyboardUp) {
        height = std::min(height, std::max(0, in.keyboard.top()));
    } else {
        height -= bar;
    }

    const int strip = in.stripHeight;
    const int inputHeight = in.inputHeight;
    int usersWidth = 0;
    if (in.usersList) {
        usersWidth = static_cast<int>(width * UsersListShare);
        out.usersList = QRect(width - usersWidth, strip + 1, usersWidth,
                              std::max(0, height - strip - inputHeight + 1));
    }
    out.view =
        QRect(0, strip + 1, width - usersWidth, std::max(0, height - strip - 1 - inputHeight));
    out.input = QRect(0, height - inputHeight + 1, width, inputHeight);
    out.strip = QRect(0, 0, width, strip + 1);
    out.bar = QRect(0, in.client.height() - bar, width, bar);
    return out;
}

} // namespace tavlo
