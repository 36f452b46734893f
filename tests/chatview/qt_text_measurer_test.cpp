/*
 * Checks a text measurer against Qt's own font classes: the fonts it makes for a set of style
 * bits, the widths it gives words in them, and its bounded word cache. Each test builds its own
 * measurer from a chat font, given as a face and a size index, and asks by style, where 0 is the
 * plain base font. Widths are compared with QFontMetrics or with each other, not with fixed pixel
 * counts, so they hold whichever families are installed. Qt's fonts need a QGuiApplication, which
 * must exist before these tests run.
 */
#include "chatview/qt_text_measurer.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

#include <cstdint>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

TEST(QtTextMeasurer, StyleFontsFollowTheBaseFont)
{
    // The second argument picks the size: 1 gives 14 pixels here, 2 gives 20 in the last test.
    // Subscript and superscript bring the 14 down to 9, with or without bold.
    QtTextMeasurer measurer(chatFont(1, 1));
    EXPECT_EQ(measurer.font(0).pixelSize(), 14);
    EXPECT_EQ(measurer.font(StyleSubscript).pixelSize(), 9);
    EXPECT_EQ(measurer.font(StyleSuperscript | StyleBold).pixelSize(), 9);
    EXPECT_EQ(measurer.font(StyleBold).weight(), QFont::Bold);
    EXPECT_TRUE(measurer.font(StyleItalic | StyleUnderline).italic());
    EXPECT_TRUE(measurer.font(StyleItalic | StyleUnderline).underline());
    EXPECT_FALSE(measurer.font(StyleItalic).underline());
}

TEST(QtTextMeasurer, StrikeThroughAndMonospaceFonts)
{
    for (int face = 0; face < 3; ++face) {
        SCOPED_TRACE(face);
        QtTextMeasurer measurer(chatFont(face, 1));
        EXPECT_TRUE(measurer.font(StyleStrikeThrough).strikeOut());
        EXPECT_FALSE(measurer.font(StyleBold).strikeOut());
        const QFont& mono = measurer.font(StyleMonospace | StyleBold);
        EXPECT_EQ(mono.pixelSize(), 14);
        EXPECT_EQ(mono.weight(), QFont::Bold);
        EXPECT_TRUE(QFontInfo(measurer.font(StyleMonospace)).fixedPitch());
        // Fixed pitch: narrow and wide letters take the same room, also where the chat font
        // has variable pitch.
        EXPECT_EQ(measurer.textWidth(u"iiii", StyleMonospace),
                  measurer.textWidth(u"MMMM", StyleMonospace));
        EXPECT_EQ(measurer.spaceWidth(StyleMonospace), measurer.textWidth(u"i", StyleMonospace));
        // The row height stays the chat font's.
        const int row = measurer.rowHeight();
        (void)measurer.font(StyleMonospace | StyleItalic | StyleStrikeThrough);
        EXPECT_EQ(measurer.rowHeight(), row);
    }
    // The counterpart in the plain style: face 1 has variable pitch, so the equal widths above
    // cannot come from merely counting characters.
    QtTextMeasurer measurer(chatFont(1, 1));
    EXPECT_LT(measurer.textWidth(u"iiii", 0), measurer.textWidth(u"MMMM", 0));
}

TEST(QtTextMeasurer, FacesAreInstalledFamiliesOrTheSystemsFonts)
{
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // An installed family that is neither of the system's, to see it taken as named.
    QString other;
    for (const QString& family : QFontDatabase::families()) {
        // QFontInfo names the family Qt really matched, while systemFont() may carry an alias, so
        // names are compared after matching.
        if (family != QFontInfo(general).family() && family != QFontInfo(fixed).family() &&
            !QFontDatabase::isPrivateFamily(family)) {
            other = family;
            break;
        }
    }
    // The third case needs a real family name, so the test fails here instead of going on with an
    // empty one.
    ASSERT_FALSE(other.isEmpty()) << "only the system's fonts are installed";
    struct Case {
        const char* name;
        ChatFont font;
        QFont expected; ///< the font whose family the view must draw in
        bool fixedPitch;
    };
    const Case cases[] = {
        {"the system's font", chatFont(0, 1), general, false},
        {"the system's fixed-width font", chatFont(2, 1), fixed, true},
        {"an installed family", chatFont(1, 1, other), QFont(other),
         QFontInfo(QFont(other)).fixedPitch()},
        {"a family not installed", chatFont(1, 1, QStringLiteral("No Such Font 9")), general,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QFont::family() is the name asked for, QFontInfo::family() the one matched on this
        // machine. This line checks the choice of name, such as the general font for a missing
        // family; the next ones check what is really drawn with.
        EXPECT_EQ(chatFontFamily(c.font), c.expected.family());
        QtTextMeasurer measurer(c.font);
        const QFontInfo shown(measurer.font(0));
        EXPECT_EQ(shown.family(), QFontInfo(c.expected).family());
        EXPECT_EQ(shown.fixedPitch(), c.fixedPitch);
        EXPECT_EQ(measurer.font(0).pixelSize(), 14);
    }
}

TEST(QtTextMeasurer, WidthsComeFromTheStyleFont)
{
    QtTextMeasurer measurer(chatFont(1, 2));
    const QString word = QStringLiteral("Wednesday");
    EXPECT_EQ(measurer.textWidth(word, 0), QFontMetrics(measurer.font(0)).horizontalAdvance(word));
    EXPECT_GT(measurer.textWidth(word, 0), measurer.textWidth(word, StyleSubscript));
    // Some families give bold the same advances as regular, so equal widths pass here.
    EXPECT_GE(measurer.textWidth(word, StyleBold), measurer.textWidth(word, 0));
    EXPECT_GT(measurer.spaceWidth(0), 0);
    EXPECT_EQ(measurer.rowHeight(), QFontMetrics(measurer.font(0)).height());
}

TEST(QtTextMeasurer, MeasuresAViewInsideALongerText)
{
    QtTextMeasurer measurer(chatFont(0, 0));
    const QString line = QStringLiteral("one WWWW three");
    // Units 4 to 7 are "WWWW". A view has no terminator, so a measurer that ignored its length
    // would count " three" as well.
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
    // shapedText() uses the entry textWidth() made for the same word and style, so the count stays
    // at 2.
    EXPECT_EQ(measurer.shapedText(plain, StyleBold).text(), plain);
    EXPECT_EQ(measurer.cachedWords(), 2);

    // These are distinct words, ten more than the cache may hold, so the limit is met whatever was
    // stored before.
    for (int i = 0; i < QtTextMeasurer::MaxCachedWords + 10; ++i) {
        measurer.textWidth(QString::number(i), 0);
    }
    EXPECT_LE(measurer.cachedWords(), QtTextMeasurer::MaxCachedWords);
    EXPECT_EQ(measurer.textWidth(plain, 0), width) << "measured again after a flush";

    // Cached widths belong to the old fonts: going from 14 to 20 pixels, a kept entry would still
    // give the old width and fail the last check.
    measurer.setChatFont(chatFont(1, 2));
    EXPECT_EQ(measurer.cachedWords(), 0) << "widths of the old font are gone";
    EXPECT_GT(measurer.textWidth(plain, 0), width);
}

TEST(QtTextMeasurer, WidthsEqualShapingForMixedScripts)
{
    // Simple words are summed from letters and pairs, the rest shaped: either way the width
    // must be QFontMetrics's, in every chat font, size and style.
    QStringList words = {
        u"Wednesday"_s,   u"AVAToWa"_s,      u"office"_s,          u"ffi"_s,
        u"ff,"_s,         u"fff."_s,         u"affluent"_s,        u"(09:05):"_s,
        u"&lt;you&gt;"_s, u"nick042"_s,      u"000123"_s,          u"Straße"_s,
        u"naïve"_s,       u"Привет,"_s,      u"Ελληνικά"_s,        u"日本語"_s,
        u"مرحبا"_s,       u"שלום"_s,         u"e\u0301te\u0301"_s, u"a\u00adb"_s,
        u"x\u200by"_s,    u"\U0001F600ok"_s, u"ǅemal"_s,           u"Ŧŧ-Ÿ"_s,
        u"i\u0308j"_s,    u"“quoted”"_s,     u"1st/2nd"_s,         u"C++20"_s,
        u"Ѐ-ӿ"_s,
    };
    // Pseudo-random words over printable ASCII and some Latin-1, the same in every run.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 400; ++i) {
        QString word;
        // Lengths run from 1 to 9; the seed 12345 makes the first word 1 + 6 = 7 long.
        const int length = 1 + int(seed % 9);
        for (int k = 0; k < length; ++k) {
            // Unsigned arithmetic wraps at 32 bits, so each platform gets the same words. The
            // characters come from bits 8 and up, because the lowest bits of such a generator
            // repeat after few steps.
            seed = seed * 1664525u + 1013904223u;
            // About one character in five lies in 0xC0 to 0xFF, the others in 0x21 to 0x7E, so no
            // word contains a space.
            const char16_t c = (seed >> 24) % 5 == 0 ? char16_t(0xC0 + (seed >> 8) % 0x40)
                                                     : char16_t(0x21 + (seed >> 8) % 0x5E);
            word += QChar(c);
        }
        words << word;
    }
    const StyleFlags styles[] = {0,
                                 StyleBold,
                                 StyleItalic,
                                 StyleBold | StyleItalic | StyleUnderline,
                                 StyleSubscript,
                                 StyleSuperscript | StyleBold};
    for (int face = 0; face < 3; ++face) {
        for (int size = 0; size < 3; ++size) {
            QtTextMeasurer measurer(chatFont(face, size));
            for (const StyleFlags style : styles) {
                const QFontMetrics metrics(measurer.font(style));
                for (const QString& word : words) {
                    SCOPED_TRACE(::testing::Message()
                                 << "face " << face << " size " << size << " style " << int(style)
                                 << " " << word.toStdString());
                    // Twice: once from the tables, once from the word cache.
                    EXPECT_EQ(measurer.textWidth(word, style), metrics.horizontalAdvance(word));
                    EXPECT_EQ(measurer.textWidth(word, style), metrics.horizontalAdvance(word));
                }
            }
        }
    }
}

TEST(QtTextMeasurer, AnotherChatFontRebuildsTheFonts)
{
    QtTextMeasurer measurer(chatFont(1, 0));
    const int small = measurer.rowHeight();
    measurer.setChatFont(chatFont(1, 2));
    EXPECT_GT(measurer.rowHeight(), small);
    // Bold is a derived style, so this shows the style fonts are rebuilt too, not just the base
    // font.
    EXPECT_EQ(measurer.font(StyleBold).pixelSize(), 20);
    EXPECT_EQ(measurer.chatFont(), chatFont(1, 2));
}

} // namespace
} // namespace tavlo
