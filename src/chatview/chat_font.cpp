/*
 * Maps raw face and size settings to a font description, with a fallback for each value outside
 * its range.
 */
#include "chatview/chat_font.h"

#include <array>

namespace tavlo {
namespace {

constexpr std::array<int, 3> PixelHeights = {12, 14, 20};
constexpr int FallbackSize = 0;
/// The values of `ff`.
constexpr int SystemFace = 0;
constexpr int NamedFace = 1;
constexpr int FixedFace = 2;

} // namespace

ChatFont chatFont(int ff, int fs, const QString& family)
{
    // Tested before indexing, since operator[] on PixelHeights checks nothing: fs 2 gives 20,
    // while -1 or 3 gives 12.
    const bool knownSize = fs >= 0 && fs < int(PixelHeights.size());
    ChatFont font{QString(), PixelHeights[size_t(knownSize ? fs : FallbackSize)], false};
    if (ff == NamedFace) {
        font.face = family.left(MaxChatFontFaceLength);
    } else if (ff == FixedFace) {
        font.fixedPitch = true;
    }
    static_assert(SystemFace == 0, "out-of-range faces fall back to the system's font");
    return font;
}

} // namespace tavlo
