#include "chatview/markup_tokenizer.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace tavlo {
namespace {

const char* codeName(TagCode code)
{
    switch (code) {
    case TagCode::Image:
        return "Img";
    case TagCode::Background:
        return "Bg";
    case TagCode::Underline:
        return "U";
    case TagCode::Superscript:
        return "Sup";
    case TagCode::Subscript:
        return "Sub";
    case TagCode::Bold:
        return "B";
    case TagCode::Paragraph:
        return "P";
    case TagCode::Italic:
        return "I";
    case TagCode::TextColour:
        return "Font";
    case TagCode::LineBreak:
        return "Br";
    case TagCode::StrikeThrough:
        return "S";
    case TagCode::Monospace:
        return "Tt";
    case TagCode::Reverse:
        return "Rev";
    case TagCode::None:
        break;
    }
    return "?";
}

// The token sequence of a line in a compact form: a word as its text, "_" in front when the
// pending space belongs to it; tags as {+Code} and {-Code}. Words clear the pending space, as
// the layout does.
QString describe(const QString& line)
{
    QStringList parts;
    MarkupTokenizer tokens(line);
    for (Token t = tokens.next(); t.kind != TokenKind::End; t = tokens.next()) {
        if (t.kind == TokenKind::Word) {
            parts << (tokens.spaceBefore() ? u"_"_qs : QString()) + tokens.text(t).toString();
            tokens.clearSpaceBefore();
        } else {
            parts << QStringLiteral("{%1%2}")
                         .arg(QChar(t.kind == TokenKind::OpenTag ? u'+' : u'-'))
                         .arg(QLatin1String(codeName(t.tag)));
        }
    }
    return parts.join(u' ');
}

struct TokenCase {
    const char16_t* line;
    const char16_t* tokens;
};

TEST(MarkupTokenizer, SplitsLinesIntoWordsAndTags)
{
    const TokenCase cases[] = {
        {u"", u""},
        {u" \t\r\n\v\f ", u""},
        {u"<b>bold</b> plain", u"{+B} bold {-B} _plain"},
        {u"a   b", u"a _b"},
        {u"a <b>b</b>", u"a {+B} _b {-B}"},
        {u"a<b> c", u"a {+B} _c"},
        {u"a >b> c", u"a _>b> _c"},
        {u"a\u3000b\u2028c\u0085d", u"a _b _c _d"},
        {u"a\u00a0b\u202fc\u2007d", u"a\u00a0b\u202fc\u2007d"},
        // Break tags cancel the space in front of them and swallow the white space after.
        {u"a<br> b", u"a {+Br} b"},
        {u"a <br>b", u"a {+Br} b"},
        {u"a <p> b", u"a {+P} b"},
        {u"a </br> b", u"a {-Br} b"},
        // Table names are prefixes of the name run, tried in table order.
        {u"x<bold>y", u"x {+B} y"},
        {u"<image>x", u"{+I} x"},
        {u"<brown>x", u"{+Br} x"},
        {u"<bgfontish>x", u"{+Bg} x"},
        {u"<strongest>x</strongest>", u"{+B} x {-B}"},
        {u"<EM>x</Em>", u"{+I} x {-I}"},
        {u"<SUP>x</sub>", u"{+Sup} x {-Sub}"},
        {u"<FONT COLOR=\"red\">x</FONT>", u"{+Font} x {-Font}"},
        // The tags the format codes make: italic, strike-through, monospace, reverse.
        {u"<i>a</i> <s>b</s> <tt>c</tt> <rev>d</rev>",
         u"{+I} a {-I} {+S} _b {-S} {+Tt} _c {-Tt} {+Rev} _d {-Rev}"},
        {u"<b>a <u>b</b> c</u>", u"{+B} a {+U} _b {-B} _c {-U}"},
        {u"<S>x</STRIKE><TT>y</Tt><REV>z</rev>", u"{+S} x {-S} {+Tt} y {-Tt} {+Rev} z {-Rev}"},
        // "sup", "sub" and "strong" are tried before "s"; "t" and "re" alone are no tags.
        {u"<sup>x<sub>y<strong>z<small>w", u"{+Sup} x {+Sub} y {+B} z {+S} w"},
        {u"<t>x</t><re>y<tx>z", u"<t> x <re> y <tx> z"},
        {u"<s x>y <rev >z", u"<s _x>y _<rev _>z"},
        // Attribute tags run to the next "<" or ">".
        {u"<font color=red<b>x", u"{+Font} {+B} x"},
        {u"<font", u"{+Font}"},
        {u"<bgfont color=\"a b\">x</bgfont>", u"{+Bg} x {-Bg}"},
        // Not tags: an opening one is shown, a closing one dropped.
        {u"<x>y</x>z", u"<x> y z"},
        {u"<>", u"<>"},
        {u"<", u"<"},
        {u"a<", u"a <"},
        {u"</", u""},
        {u"</>x", u"x"},
        {u"<b", u"<b"},
        {u"<b color=red>x", u"<b _color=red>x"},
        {u"</font x>y", u"_x>y"},
        {u"a </b >c", u"a _>c"},
        {u"< b>", u"< _b>"},
        {u"<<b>", u"< {+B}"},
        {u"x</y></z>w", u"x w"},
        // An image tag is one token, spaces inside it included, and cancels the space.
        {u"a <img src=x y> b", u"a {+Img} b"},
        {u"</img>", u"{-Img}"},
    };
    for (const TokenCase& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(describe(line), QString::fromUtf16(c.tokens));
    }
}

TEST(MarkupTokenizer, TagTokensCoverTheTagAndSwallowedSpace)
{
    struct Case {
        const char16_t* line;
        qsizetype position;
        TokenKind kind;
        TagCode tag;
        qsizetype start;
        qsizetype length;
        qsizetype next;
        bool spaceAfter;
    };
    const Case cases[] = {
        {u"a <img src=x y>  b", 1, TokenKind::OpenTag, TagCode::Image, 2, 13, 17, false},
        {u"<img src", 0, TokenKind::OpenTag, TagCode::Image, 0, 8, 8, false},
        {u"<b>  x", 0, TokenKind::OpenTag, TagCode::Bold, 0, 3, 3, false},
        {u" <b>  x", 0, TokenKind::OpenTag, TagCode::Bold, 1, 3, 4, true},
        {u"<br>  x", 0, TokenKind::OpenTag, TagCode::LineBreak, 0, 4, 6, false},
        {u"  word<", 0, TokenKind::Word, TagCode::None, 2, 4, 6, true},
        {u"   ", 0, TokenKind::End, TagCode::None, 3, 0, 3, true},
        {u"x", 5, TokenKind::End, TagCode::None, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(line.toStdString());
        bool space = false;
        const Token t = nextToken(line, c.position, space);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.tag, c.tag);
        EXPECT_EQ(t.start, c.start);
        EXPECT_EQ(t.length, c.length);
        EXPECT_EQ(t.next, c.next);
        EXPECT_EQ(space, c.spaceAfter);
    }
}

TEST(MarkupTokenizer, ReadsOnlyTheGivenLength)
{
    // The line is processed by length: what lies beyond the view is never a token.
    const QString text = u"ab <b>cd"_qs;
    MarkupTokenizer tokens(QStringView(text).first(5));
    const Token first = tokens.next();
    EXPECT_EQ(tokens.text(first), u"ab");
    const Token second = tokens.next();
    EXPECT_EQ(second.kind, TokenKind::Word);
    EXPECT_EQ(tokens.text(second), u"<b");
    EXPECT_EQ(tokens.next().kind, TokenKind::End);
    EXPECT_EQ(tokens.next().kind, TokenKind::End);
}

TEST(DecodeWord, ReplacesOnlyTheTwoEntities)
{
    const TokenCase cases[] = {
        {u"&lt;nick&gt;", u"<nick>"},
        {u"&amp;", u"&amp;"},
        {u"&LT;&Gt;", u"&LT;&Gt;"},
        {u"&lt", u"&lt"},
        {u"&&lt;", u"&<"},
        {u"&lt;gt;", u"<gt;"},
        {u"&l&gt;t;", u"&l>t;"},
        {u"&gt;&lt;", u"><"},
        {u"a&lt;&lt;b", u"a<<b"},
        {u"&lt;&gt", u"<&gt"},
        {u"&quot;", u"&quot;"},
        {u"", u""},
    };
    for (const TokenCase& c : cases) {
        const QString word = QString::fromUtf16(c.line);
        SCOPED_TRACE(word.toStdString());
        const QString decoded = decodeWord(word);
        EXPECT_EQ(decoded, QString::fromUtf16(c.tokens));
        EXPECT_EQ(hasEntity(word), decoded != word);
    }
}

} // namespace
} // namespace tavlo
