#include "chatview/chat_font.h"

#include "catalogue/catalogue.h"

#include <array>

namespace tavlo {
namespace {

constexpr std::array<int, 3> FaceTexts = {Msg::FontTahoma, Msg::FontVerdana, Msg::FontCourierNew};
constexpr std::array<int, 3> PixelHeights = {12, 14, 20};
constexpr int FallbackFace = 1;
constexpr int FallbackSize = 0;

} // namespace

ChatFont chatFont(int ff, int fs)
{
    const bool knownFace = ff >= 0 && ff < int(FaceTexts.size());
    QString face = catalogue::text(FaceTexts[size_t(knownFace ? ff : FallbackFace)]);
    if (face.isEmpty()) {
        face = QStringLiteral("Verdana");
    }
    face.truncate(MaxChatFontFaceLength);
    const bool knownSize = fs >= 0 && fs < int(PixelHeights.size());
    return ChatFont{face, PixelHeights[size_t(knownSize ? fs : FallbackSize)]};
}

} // namespace tavlo
