#include "presentation/colour_codes.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QString>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

// ^B, ^C, ^O and ^_ in the tables below stand for the control codes 2, 3, 15 and 31.
QString codes(const char16_t* written)
{
    QString text = QString::fromUtf16(written);
    text.replace(u"^B"_s, QString(QChar(2)));
    text.replace(u"^C"_s, QString(QChar(3)));
    text.replace(u"^O"_s, QString(QChar(15)));
    text.replace(u"^_"_s, QString(QChar(31)));
    return text;
}

struct ConvertCase {
    const char16_t* input;
    const char16_t* expected;
};

TEST(ConvertIrcCodes, ProducesTheMarkupOfEveryCase)
{
    const ConvertCase cases[] = {
        {u"^C4red", u"<font color=\"red\"> red</font>"},
        {u"^C4,1x", u"<font color=\"red\"> <bgfont color=\"black\"> x</font></bgfont>"},
        {u"^C4a^C3b", u"<font color=\"red\"> a</font><font color=\"green\"> b</font>"},
        {u"^C4a^C", u"<font color=\"red\"> a</font>"},
        {u"^C4a^Cb", u"<font color=\"red\"> a</font>b"},
        {u"^C,5x", u",5x"},
        {u"^C4a^C,5x", u"<font color=\"red\"> a</font>,5x"},
        {u"^C5,x", u"<font color=\"maroon\"> <bgfont color=\"white\"> x</font></bgfont>"},
        {u"^C123x", u"x"},
        {u"^C1234567", u"7"},
        {u"^C1,2,3x", u"<font color=\"black\"> <bgfont color=\"blue\"> x</font></bgfont>"},
        {u"^C4,15x", u"<font color=\"red\"> x</font>"},
        {u"^C4,14x", u"<font color=\"red\"> <bgfont color=\"gray\"> x</font></bgfont>"},
        {u"^C15x", u"<font color=\"silver\"> x</font>"},
        {u"^C16x", u"x"},
        {u"^C99,99x", u"x"},
        {u"^C99,3x", u"<bgfont color=\"green\"> x</bgfont>"},
        {u"^C04x", u"<font color=\"red\"> x</font>"},
        {u"^C12,34,56text", u"<font color=\"navy\"> 56text</font>"},
        {u"^Ba^Bb^Oc", u"<b>ab</b>c"},
        {u"^_u", u"<u>u</u>"},
        {u"^_a^_b", u"<u>ab</u>"},
        {u"^B^_^C4x", u"<b><u><font color=\"red\"> x</font></b></u>"},
        {u"^C4,2^B^_x^Oy", u"<font color=\"red\"> <bgfont color=\"blue\"> <b><u>x</font></bgfont>"
                           u"</b></u>y"},
        {u"^O^Oplain", u"plain"},
        {u"\u0016rev\u001Dit\u0001", u"\u0016rev\u001Dit\u0001"},
        {u"a<b>&c", u"a<b>&c"},
        {u"", u""},
    };
    for (const ConvertCase& c : cases) {
        const QString input = codes(c.input);
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(convertIrcCodes(input), QString::fromUtf16(c.expected));
    }
}

TEST(ConvertIrcCodes, ExaminesOnlyTheGivenLength)
{
    const QString text = codes(u"^C4ab^Bc");
    EXPECT_EQ(convertIrcCodes(text, 0), QString());
    EXPECT_EQ(convertIrcCodes(text, 3), u"<font color=\"red\"> a</font>"_s);
    // The number is read only within the length: "^C1" of "^C12x" is black, not navy.
    EXPECT_EQ(convertIrcCodes(codes(u"^C12x"), 2), u"<font color=\"black\"> </font>"_s);
    // Lengths beyond the text or below zero are held to the text.
    EXPECT_EQ(convertIrcCodes(text, 1000), convertIrcCodes(text));
    EXPECT_EQ(convertIrcCodes(text, -5), QString());
}

struct ParseCase {
    const char16_t* input;
    bool ok;
    qsizetype consumed;
    int foreground;
    int background;
};

TEST(ParseColourNumber, ReadsForegroundAndBackground)
{
    const ParseCase cases[] = {
        {u"", false, 0, ColourUnset, ColourUnset},
        {u"x", false, 0, ColourUnset, ColourUnset},
        {u",5", false, 0, ColourUnset, ColourUnset},
        {u"4", true, 1, 4, ColourUnset},
        {u"04red", true, 2, 4, ColourUnset},
        {u"4,1x", true, 3, 4, 1},
        {u"5,x", true, 2, 5, 0},
        {u"1,2,3x", true, 5, 1, 2},
        {u"123x", true, 3, ColourUnset, ColourUnset},
        {u"1234567", true, 6, ColourUnset, ColourUnset},
        {u"15,14", true, 5, 15, 14},
        {u"15,15", true, 5, 15, ColourUnset},
        {u"16,3", true, 4, ColourUnset, 3},
        {u"1,,,,,,", true, 6, 1, 0},
        {u"000015", true, 6, 15, ColourUnset},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        const ColourNumber n = parseColourNumber(QString::fromUtf16(c.input));
        EXPECT_EQ(n.ok, c.ok);
        EXPECT_EQ(n.consumed, c.consumed);
        EXPECT_EQ(n.foreground, c.foreground);
        EXPECT_EQ(n.background, c.background);
    }
}

TEST(IrcColourTable, MapsEveryNumberToItsName)
{
    const char16_t* names[] = {u"white",  u"black",   u"blue",   u"green", u"red",  u"maroon",
                               u"purple", u"orange",  u"yellow", u"lime",  u"teal", u"aqua",
                               u"navy",   u"fuchsia", u"gray",   u"silver"};
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        const QString number = QString::number(n);
        EXPECT_EQ(convertIrcCodes(codes(u"^C") + number + u"x"_s),
                  u"<font color=\""_s + QString::fromUtf16(names[n]) + u"\"> x</font>"_s);
    }
}

TEST(StripIrcCodes, RemovesCodesAndKeepsText)
{
    const ConvertCase cases[] = {
        {u"^C12,34,56text", u",56text"},
        {u"^C4^Bbold", u"^Bbold"},
        {u"^C4red", u"red"},
        {u"^C4,1x", u"x"},
        {u"^C,5x", u"x"},
        {u"^C1234567890x", u"x"},
        {u"^Cx", u"x"},
        {u"^C^C4x", u"^C4x"},
        {u"a^C", u"a"},
        {u"a^C45", u"a"},
        {u"^Ba^_b^Oc", u"abc"},
        {u"\u0016rev\u001Dit\u0001", u"\u0016rev\u001Dit\u0001"},
        {u"a<b>", u"a<b>"},
        {u"", u""},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(stripIrcCodes(codes(c.input)), codes(c.expected));
    }
}

TEST(StripIrcCodes, ExaminesOnlyTheGivenLength)
{
    const QString text = codes(u"^C4ab^Bc");
    EXPECT_EQ(stripIrcCodes(text, 3), u"a"_s);
    // The unit that would end the scan lies outside the length, so nothing more is added.
    EXPECT_EQ(stripIrcCodes(codes(u"a^C45x"), 4), u"a"_s);
    EXPECT_EQ(stripIrcCodes(text, 1000), stripIrcCodes(text));
    EXPECT_EQ(stripIrcCodes(text, -1), QString());
}

TEST(EscapeMarkup, EscapesAngleBracketsOnly)
{
    const ConvertCase cases[] = {
        {u"a<b>&c", u"a&lt;b&gt;&c"},
        {u"<<>>", u"&lt;&lt;&gt;&gt;"},
        {u"&lt;", u"&lt;"},
        {u"\u0003\u00e9\U0001F600", u"\u0003\u00e9\U0001F600"},
        {u"", u""},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(escapeMarkup(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected));
    }
}

TEST(EscapeMarkup, ThenConvertKeepsTypedBracketsAsText)
{
    EXPECT_EQ(convertIrcCodes(escapeMarkup(codes(u"^B<b>^Bx"))), u"<b>&lt;b&gt;x</b>"_s);
}

} // namespace
} // namespace tavlo
