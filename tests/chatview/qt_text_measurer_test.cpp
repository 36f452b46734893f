#include "chatview/qt_text_measurer.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

namespace tavlo {
namespace {

TEST(QtTextMeasurer, StyleFontsFollowTheBaseFont)
{
    QtTextMeasurer measurer(chatFont(1, 1));
    EXPECT_EQ(measurer.font(0).pixelSize(), 14);
    EXPECT_EQ(measurer.font(StyleSubscript).pixelSize(), 9);
    EXPECT_EQ(measurer.font(StyleSuperscript | StyleBold).pixelSize(), 9);
    EXPECT_EQ(measurer.font(StyleBold).weight(), QFont::Bold);
    EXPECT_TRUE(measurer.font(StyleItalic | StyleUnderline).italic());
    EXPECT_TRUE(measurer.font(StyleItalic | StyleUnderline).underline());
    EXPECT_FALSE(measurer.font(StyleItalic).underline());
}

TEST(QtTextMeasurer, WidthsComeFromTheStyleFont)
{
    QtTextMeasurer measurer(chatFont(1, 2));
    const QString word = QStringLiteral("Wednesday");
    EXPECT_EQ(measurer.textWidth(word, 0), QFontMetrics(measurer.font(0)).horizontalAdvance(word));
    EXPECT_GT(measurer.textWidth(word, 0), measurer.textWidth(word, StyleSubscript));
    EXPECT_GE(measurer.textWidth(word, StyleBold), measurer.textWidth(word, 0));
    EXPECT_GT(measurer.spaceWidth(0), 0);
    EXPECT_EQ(measurer.rowHeight(), QFontMetrics(measurer.font(0)).height());
}

TEST(QtTextMeasurer, MeasuresAViewInsideALongerText)
{
    QtTextMeasurer measurer(chatFont(0, 0));
    const QString line = QStringLiteral("one WWWW three");
    const QStringView middle = QStringView(line).mid(4, 4);
    EXPECT_EQ(measurer.textWidth(middle, 0), measurer.textWidth(QStringLiteral("WWWW"), 0));
    EXPECT_EQ(measurer.textWidth(QStringView(), 0), 0);
}

TEST(QtTextMeasurer, KeepsABoundedCacheOfWords)
{
    QtTextMeasurer measurer(chatFont(1, 1));
    const QString plain = QStringLiteral("cached");
    const int width = measurer.textWidth(plain, 0);
    EXPECT_EQ(measurer.cachedWords(), 1);
    EXPECT_EQ(measurer.textWidth(QString(plain), 0), width) << "the same units hit the cache";
    EXPECT_EQ(measurer.cachedWords(), 1);
    EXPECT_NE(measurer.textWidth(plain, StyleBold), width) << "each style has its own entry";
    EXPECT_EQ(measurer.cachedWords(), 2);
    EXPECT_EQ(measurer.shapedText(plain, StyleBold).text(), plain);
    EXPECT_EQ(measurer.cachedWords(), 2);

    for (int i = 0; i < QtTextMeasurer::MaxCachedWords + 10; ++i) {
        measurer.textWidth(QString::number(i), 0);
    }
    EXPECT_LE(measurer.cachedWords(), QtTextMeasurer::MaxCachedWords);
    EXPECT_EQ(measurer.textWidth(plain, 0), width) << "measured again after a flush";

    measurer.setChatFont(chatFont(1, 2));
    EXPECT_EQ(measurer.cachedWords(), 0) << "widths of the old font are gone";
    EXPECT_GT(measurer.textWidth(plain, 0), width);
}

TEST(QtTextMeasurer, AnotherChatFontRebuildsTheFonts)
{
    QtTextMeasurer measurer(chatFont(1, 0));
    const int small = measurer.rowHeight();
    measurer.setChatFont(chatFont(1, 2));
    EXPECT_GT(measurer.rowHeight(), small);
    EXPECT_EQ(measurer.font(StyleBold).pixelSize(), 20);
    EXPECT_EQ(measurer.chatFont(), chatFont(1, 2));
}

} // namespace
} // namespace tavlo
