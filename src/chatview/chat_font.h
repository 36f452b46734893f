#pragma once

// Which font a chat view is built with, from the chat font settings `ff` (face) and `fs`
// (size). Sizes are device-independent pixels: the platform's scale factor stands in for the
// doubling a wide screen once needed.

#include <QString>

namespace tavlo {

/// The chat font a view builds: face name and cell height; weight 400, variable pitch.
struct ChatFont {
    QString face;    ///< at most MaxChatFontFaceLength units
    int pixelHeight; ///< 12, 14 or 20
    bool operator==(const ChatFont&) const = default;
};

/// Longest face name a font takes.
inline constexpr qsizetype MaxChatFontFaceLength = 31;

/// The font for face setting `ff` (0 Tahoma, 1 Verdana, 2 Courier New; anything else, or an
/// empty catalogue text, Verdana) and size setting `fs` (0 small 12, 1 medium 14, 2 large 20;
/// anything else 12).
ChatFont chatFont(int ff, int fs);

} // namespace tavlo
