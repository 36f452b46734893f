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
    int chatWidth = width;
    if (in.usersList && in.desktop) {
        usersWidth = std::clamp(in.usersWidth, 0, std::max(0, width - SplitHandleWidth));
        chatWidth = width - usersWidth - SplitHandleWidth;
        out.splitter = QRect(chatWidth, strip + 1, SplitHandleWidth,
                             std::max(0, height - strip - 1 - inputHeight));
    } else if (in.usersList) {
        usersWidth = static_cast<int>(width * UsersListShare);
        chatWidth = width - usersWidth;
    }
    const int chatArea = std::max(0, height - strip - 1 - inputHeight);
    if (in.usersList) {
        // In one column the list reaches a pixel into the input box, as it always has; beside
        // a drag handle it ends level with the chat.
        out.usersList =
            QRect(width - usersWidth, strip + 1, usersWidth,
                  in.desktop ? chatArea : std::max(0, height - strip - inputHeight + 1));
    }
    // The topic line tops the chat column only; the users list starts level with it.
    const int topic = in.desktop ? std::clamp(in.topicHeight, 0, chatArea) : 0;
    if (topic > 0) {
        out.topic = QRect(0, strip + 1, chatWidth, topic);
    }
    out.view = QRect(0, strip + 1 + topic, chatWidth, chatArea - topic);
    out.input = QRect(0, height - inputHeight + 1, width, inputHeight);
    out.strip = QRect(0, 0, width, strip + 1);
    out.bar = QRect(0, in.client.height() - bar, width, bar);
    return out;
}

bool usesDesktopLayout(int clientWidth)
{
    return clientWidth >= DesktopMinWidth;
}

int usersListWidth(const UsersWidthInput& in)
{
    const int width = std::max(0, in.clientWidth);
    const double share = in.keptWidth > 0 ? UsersListDragShare : UsersListAutoShare;
    const int wanted = in.keptWidth > 0 ? in.keptWidth : in.contentWidth;
    const int most = std::max(MinUsersListWidth, static_cast<int>(width * share));
    return std::min(std::clamp(wanted, MinUsersListWidth, most), width);
}

} // namespace tavlo
