#include "chatview/chat_font.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

TEST(ChatFont, FaceAndSizeFromTheSettings)
{
    struct Case {
        int ff, fs;
        const char16_t* face;
        int height;
    };
    const Case cases[] = {
        {0, 0, u"Tahoma", 12},      {1, 1, u"Verdana", 14},  {2, 2, u"Courier New", 20},
        {0, 2, u"Tahoma", 20},      {3, 1, u"Verdana", 14},  {-1, 0, u"Verdana", 12},
        {2, 3, u"Courier New", 12}, {1, -5, u"Verdana", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ff << "/" << c.fs);
        EXPECT_EQ(chatFont(c.ff, c.fs), (ChatFont{QString::fromUtf16(c.face), c.height}));
    }
}

} // namespace
} // namespace tavlo
