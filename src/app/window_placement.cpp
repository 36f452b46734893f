/*
 * Computes the opening rectangle of the main window and moves it, with the users list's width, to
 * and from 32-bit settings values. placeWindow() settles the size first and then the position,
 * since the room left for moving depends on the final size. It positions the frame's corner and
 * converts back to the client area at the end. The read functions reject unusable values, so
 * callers get a usable one or a plain "none".
 */
#include "app/window_placement.h"

#include "settings/registry_key.h"

#include <algorithm>
#include <cstdint>

namespace tavlo {

namespace {

constexpr char16_t WindowX[] = u"WindowX";
constexpr char16_t UsersListWidth[] = u"UsersListWidth";
constexpr char16_t WindowY[] = u"WindowY";
constexpr char16_t WindowWidth[] = u"WindowWidth";
constexpr char16_t WindowHeight[] = u"WindowHeight";

/// Settings keep numbers as 32-bit words: negative positions (a screen to the left) wrap.
int signedOf(std::uint32_t word)
{
    // For example 4294967196 becomes -100; writeWindowPlacement() makes the opposite conversion.
    return static_cast<int>(static_cast<std::int32_t>(word));
}

} // namespace

QRect placeWindow(const PlacementInput& in)
{
    const int frameWidth = in.frame.left() + in.frame.right();
    const int frameHeight = in.frame.top() + in.frame.bottom();
    // The client area may take what the frame leaves of the free area.
    const QSize room(std::max(1, in.available.width() - frameWidth),
                     std::max(1, in.available.height() - frameHeight));
    QSize size = in.kept ? in.kept->size() : FirstWindowSize;
    // The order matters: the free area has the last word over the smallest size. With room for 398
    // x 269, a first size of 480 x 800 ends as 398 x 269, although 320 is the least height
    // otherwise.
    size = size.expandedTo(SmallestWindowSize).boundedTo(room);

    // The frame's top left: where it was, or the free area's corner; then inside the area.
    QPoint frameAt = in.kept ? in.kept->topLeft() - QPoint(in.frame.left(), in.frame.top())
                             : in.available.topLeft();
    // The largest x at which the frame still fits. Left plus width is used because QRect::right()
    // is one less. With an area 1920 wide from 0, a client 800 wide and 2 of frame, it is 1118.
    const int right = in.available.left() + in.available.width() - (size.width() + frameWidth);
    const int bottom = in.available.top() + in.available.height() - (size.height() + frameHeight);
    // std::clamp needs its upper bound not below the lower. When the frame is too large for the
    // area, max() makes both equal and the window starts at the left edge.
    frameAt.setX(
        std::clamp(frameAt.x(), in.available.left(), std::max(in.available.left(), right)));
    frameAt.setY(std::clamp(frameAt.y(), in.available.top(), std::max(in.available.top(), bottom)));
    return QRect(frameAt + QPoint(in.frame.left(), in.frame.top()), size);
}

std::optional<QRect> readWindowPlacement(const RegistryKey& key)
{
    const auto x = key.peekDword(WindowX);
    const auto y = key.peekDword(WindowY);
    const auto width = key.peekDword(WindowWidth);
    const auto height = key.peekDword(WindowHeight);
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    const QRect client(signedOf(*x), signedOf(*y), signedOf(*width), signedOf(*height));
    // A size that wrapped to a negative number is refused here, whereas negative positions are
    // valid.
    if (client.width() <= 0 || client.height() <= 0) {
        return std::nullopt;
    }
    return client;
}

void writeWindowPlacement(RegistryKey& key, const QRect& client)
{
    key.writeDword(WindowX, static_cast<std::uint32_t>(client.x()));
    key.writeDword(WindowY, static_cast<std::uint32_t>(client.y()));
    key.writeDword(WindowWidth, static_cast<std::uint32_t>(client.width()));
    key.writeDword(WindowHeight, static_cast<std::uint32_t>(client.height()));
}

int readUsersListWidth(const RegistryKey& key)
{
    const auto width = key.peekDword(UsersListWidth);
    // Compared unsigned, so a wrapped negative number is also too large: 4000 is kept, 4001 gives
    // 0.
    if (!width || *width > static_cast<std::uint32_t>(MaxKeptUsersListWidth)) {
        return 0;
    }
    return static_cast<int>(*width);
}

void writeUsersListWidth(RegistryKey& key, int width)
{
    // Clamped to the range readUsersListWidth() accepts; a negative width is stored as 0, which
    // reads back as none.
    key.writeDword(UsersListWidth,
                   static_cast<std::uint32_t>(std::clamp(width, 0, MaxKeptUsersListWidth)));
}

} // namespace tavlo
