#pragma once

// Which font a chat view is built with, from the chat font settings `ff` (face), `FontFace`
// (an installed family) and `fs` (size). Sizes are device-independent pixels: the platform's
// scale factor stands in for the doubling a wide screen once needed. Window-free: the
// system's own families are named by the window side.

#include <QString>

namespace tavlo {

/// The chat font a view builds: face name and cell height; weight 400.
struct ChatFont {
    QString face;            ///< at most MaxChatFontFaceLength units; empty: the system's font
    int pixelHeight;         ///< 12, 14 or 20
    bool fixedPitch = false; ///< with an empty face: the system's fixed-pitch font
    bool operator==(const ChatFont&) const = default;
};

/// Longest face name a font takes.
inline constexpr qsizetype MaxChatFontFaceLength = 31;

/// The font for face setting `ff` (0 the system's font, 1 `family`, 2 the system's fixed-pitch
/// font; anything else 0) and size setting `fs` (0 small 12, 1 medium 14, 2 large 20; anything
/// else 12). An empty `family` with `ff` 1 is the system's font.
ChatFont chatFont(int ff, int fs, const QString& family = {});

} // namespace tavlo
