#include "chatview/link_detector.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

// The links of a text in a compact form: "U:" or "C:" and the linked text, joined by " | ".
QString describe(QStringView text, QStringView channelTypes = DefaultChannelTypes)
{
    QStringList parts;
    for (const LinkSpan& link : findLinks(text, channelTypes)) {
        parts << (link.kind == LinkKind::Url ? u"U:"_s : u"C:"_s) +
                     text.mid(link.start, link.length).toString();
    }
    return parts.join(u" | ");
}

struct LinkCase {
    const char16_t* text;
    const char16_t* links;
};

TEST(FindLinks, FindsUrlsChannelsAndNothingElse)
{
    const LinkCase cases[] = {
        // Schemes, in any case, anywhere in the line.
        {u"see http://example.com now", u"U:http://example.com"},
        {u"https://example.com/path?q=1&r=2#frag", u"U:https://example.com/path?q=1&r=2#frag"},
        {u"HTTPS://EXAMPLE.COM/A", u"U:HTTPS://EXAMPLE.COM/A"},
        {u"ftp://ftp.example.org/pub/file.tar.gz", u"U:ftp://ftp.example.org/pub/file.tar.gz"},
        {u"irc://irc.example.net/#tavlo", u"U:irc://irc.example.net/#tavlo"},
        {u"ircs://irc.example.net:6697/tavlo", u"U:ircs://irc.example.net:6697/tavlo"},
        {u"sftp://host/x and ws://host/y", u"U:sftp://host/x | U:ws://host/y"},
        {u"http://127.0.0.1:8080/", u"U:http://127.0.0.1:8080/"},
        {u"http://[::1]:8080/x", u"U:http://[::1]:8080/x"},
        {u"two: http://a.example http://b.example", u"U:http://a.example | U:http://b.example"},
        // "www." addresses need a dotted host.
        {u"www.example.com", u"U:www.example.com"},
        {u"go to WWW.Example.org/page.", u"U:WWW.Example.org/page"},
        {u"www.example", u""},
        {u"www.", u""},
        {u"www..com", u""},
        // Sentence punctuation after a link is not part of it.
        {u"see http://example.com.", u"U:http://example.com"},
        {u"http://example.com, and", u"U:http://example.com"},
        {u"http://example.com: yes", u"U:http://example.com"},
        {u"http://example.com;", u"U:http://example.com"},
        {u"http://example.com!?", u"U:http://example.com"},
        {u"http://example.com/...", u"U:http://example.com/"},
        {u"http://example.com/a.html.", u"U:http://example.com/a.html"},
        // A closing bracket only with its opening one inside the link.
        {u"(see http://example.com)", u"U:http://example.com"},
        {u"(http://example.com/).", u"U:http://example.com/"},
        {u"http://en.wikipedia.org/wiki/Foo_(bar)", u"U:http://en.wikipedia.org/wiki/Foo_(bar)"},
        {u"(http://en.wikipedia.org/wiki/Foo_(bar))", u"U:http://en.wikipedia.org/wiki/Foo_(bar)"},
        {u"[http://example.com/x]", u"U:http://example.com/x"},
        {u"http://example.com/a[1]", u"U:http://example.com/a[1]"},
        // Angle brackets and quotes around a link.
        {u"<http://example.com/x>", u"U:http://example.com/x"},
        {u"\"http://example.com/x\"", u"U:http://example.com/x"},
        {u"'http://example.com/x'", u"U:http://example.com/x"},
        {u"«http://example.com»", u"U:http://example.com"},
        {u"“http://example.com/x” ‘#tavlo’", u"U:http://example.com/x | C:#tavlo"},
        // International names, as typed.
        {u"http://bücher.example/straße", u"U:http://bücher.example/straße"},
        {u"https://例え.テスト/パス。", u"U:https://例え.テスト/パス"},
        {u"www.пример.рф", u"U:www.пример.рф"},
        // Not links: a scheme alone, glued to a word, dotted words, plain words.
        {u"http://", u""},
        {u"http:///path", u""},
        {u"http://.", u""},
        {u"xhttp://example.com", u""},
        {u"a.b", u""},
        {u"example.com", u""},
        {u"http example com", u""},
        {u"just plain words here", u""},
        {u"", u""},
        // Channels, after a blank, a bracket or a quote.
        {u"join #tavlo now", u"C:#tavlo"},
        {u"#tavlo", u"C:#tavlo"},
        {u"&local and ##meta", u"C:&local | C:##meta"},
        {u"(#tavlo)", u"C:#tavlo"},
        {u"see #tavlo.", u"C:#tavlo"},
        {u"#a,#b", u"C:#a"},
        {u"\"#quoted\"", u"C:#quoted"},
        {u"#c++ #日本語", u"C:#c++ | C:#日本語"},
        {u"# ## #", u""},
        {u"issue#12 R&D a & b", u""},
        {u"#tavlo\u0007x", u"C:#tavlo"},
        // A "#" inside a URL stays part of the URL.
        {u"http://example.com/#anchor #next", u"U:http://example.com/#anchor | C:#next"},
    };
    for (const LinkCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(describe(text), QString::fromUtf16(c.links));
    }
}

TEST(FindLinks, ChannelTypesComeFromTheServer)
{
    const LinkCase cases[] = {
        {u"#a &b !c +d", u"C:#a | C:&b | C:!c | C:+d"},
        {u"1 + 2 !", u""},
    };
    for (const LinkCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(describe(text, u"#&!+"), QString::fromUtf16(c.links));
    }
    EXPECT_EQ(describe(u"#a &b", u"#"), u"C:#a"_s);
    EXPECT_EQ(describe(u"#a &b http://x.example", u""), u"U:http://x.example"_s);
}

TEST(FindLinks, SpansGiveStartLengthAndKind)
{
    const QString text = u"(#c) see <https://x.example/p>."_s;
    const std::vector<LinkSpan> expected = {{1, 2, LinkKind::Channel}, {10, 19, LinkKind::Url}};
    EXPECT_EQ(findLinks(text), expected);
    // The reusing form empties what it is given first.
    std::vector<LinkSpan> links = {{0, 1, LinkKind::Url}};
    findLinksInto(text, DefaultChannelTypes, links);
    EXPECT_EQ(links, expected);
    findLinksInto(u"plain", DefaultChannelTypes, links);
    EXPECT_TRUE(links.empty());
}

} // namespace
} // namespace tavlo
