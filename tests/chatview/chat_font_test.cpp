#include "chatview/chat_font.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

TEST(ChatFont, FaceAndSizeFromTheSettings)
{
    // 0 and 2 are the system's font and its fixed-pitch one (an empty face: the window side
    // names them); 1 is the installed family of FontFace.
    struct Case {
        int ff, fs;
        const char16_t* family;
        const char16_t* face;
        int height;
        bool fixed;
    };
    const QString longFamily(40, u'f');
    const Case cases[] = {
        {0, 0, u"DejaVu Serif", u"", 12, false},
        {1, 1, u"DejaVu Serif", u"DejaVu Serif", 14, false},
        {2, 2, u"DejaVu Serif", u"", 20, true},
        {0, 2, u"", u"", 20, false},
        {1, 0, u"", u"", 12, false}, // no family named: the system's font
        {3, 1, u"DejaVu Serif", u"", 14, false},
        {-1, 0, u"DejaVu Serif", u"", 12, false},
        {2, 3, u"", u"", 12, true},
        {1, -5, u"x", u"x", 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ff << "/" << c.fs);
        EXPECT_EQ(chatFont(c.ff, c.fs, QString::fromUtf16(c.family)),
                  (ChatFont{QString::fromUtf16(c.face), c.height, c.fixed}));
    }
    EXPECT_EQ(chatFont(1, 0, longFamily).face.size(), MaxChatFontFaceLength);
}

} // namespace
} // namespace tavlo
