#pragma once

// The colour picker's two-step choice, window-free: the first swatch is the foreground, the
// second the background; what to insert is the IRC colour code of the pick.

#include "platform/colour.h"

#include <QString>

#include <array>
#include <optional>

namespace tavlo {

/// Number of swatches (IRC colours 0 to 15).
inline constexpr int SwatchCount = 16;
/// The swatches' colours, 0x00BBGGRR, in IRC number order.
inline constexpr std::array<Colour, SwatchCount> SwatchColours = {
    0xFFFFFF, 0x000000, 0xFF0000, 0x008000, 0x0000FF, 0x000080, 0x800080, 0x50A5FF,
    0x00FFFF, 0x00FF00, 0x808000, 0xFFFF00, 0x800000, 0xFF00FF, 0x808080, 0xC0C0C0,
};
/// The IRC colour code character.
inline constexpr char16_t ColourCodeChar = u'\x03';

class ColourPick {
public:
    /// A tap on swatch `n`: the first sets the foreground and returns nothing; the second
    /// returns the code "\x03<fg>,<bg>" to insert, after which the pick is complete.
    std::optional<QString> tap(int n);
    /// OK or Cancel: "\x03<fg>" when only a foreground was picked, else nothing.
    std::optional<QString> finish() const;
    bool pickingForeground() const { return m_foreground < 0; }
    int foreground() const { return m_foreground; }

private:
    int m_foreground = -1;
};

} // namespace tavlo
