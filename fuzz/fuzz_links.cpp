// The link detector over arbitrary UTF-16 with arbitrary channel types: besides crashes and
// sanitizer reports it stops on any broken rule: spans lie inside the text, in order, without
// overlap; a URL starts with its scheme or "www.", a channel with one of the types; no span
// holds white space or ends in sentence punctuation or an unmatched closing bracket; and a
// span's own text, looked at alone, is found as one whole link of the same kind.

#include "chatview/link_detector.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tavlo;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool startsLikeUrl(QStringView link)
{
    static const char16_t* const starts[] = {u"http://", u"https://", u"ftp://",
                                             u"ftps://", u"sftp://",  u"irc://",
                                             u"ircs://", u"ws://",    u"www."};
    for (const char16_t* start : starts) {
        if (link.startsWith(QStringView(start), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

qsizetype countOf(QStringView text, char16_t c)
{
    return text.count(QChar(c));
}

void checkLinks(QStringView text, QStringView types)
{
    const std::vector<LinkSpan> links = findLinks(text, types);
    qsizetype end = 0;
    for (const LinkSpan& link : links) {
        check(link.length > 0, "a link is not empty");
        check(link.start >= end, "links are in order and do not overlap");
        check(link.start + link.length <= text.size(), "a link lies inside the text");
        end = link.start + link.length;
        const QStringView linked = text.mid(link.start, link.length);
        if (link.kind == LinkKind::Url)
            check(startsLikeUrl(linked), "a URL starts with a scheme or www.");
        else
            check(types.contains(linked[0]), "a channel starts with a channel type");
        for (const QChar c : linked)
            check(!c.isSpace() && c.unicode() >= 0x20, "no blank or control inside a link");
        const char16_t last = linked.back().unicode();
        check(QStringView(u".,:;!?'").indexOf(QChar(last)) < 0,
              "no sentence punctuation at a link's end");
        if (last == u')')
            check(countOf(linked, u'(') >= countOf(linked, u')'), "a ')' only with its '('");
        if (last == u']')
            check(countOf(linked, u'[') >= countOf(linked, u']'), "a ']' only with its '['");

        // Alone, the link is found again, whole.
        const std::vector<LinkSpan> again = findLinks(linked, types);
        check(again.size() == 1 && again[0].start == 0 && again[0].length == link.length &&
                  again[0].kind == link.kind,
              "a link alone is found whole");
    }
    // The reusing form gives the same.
    std::vector<LinkSpan> reused = {LinkSpan{}};
    findLinksInto(text, types, reused);
    check(reused == links, "findLinksInto agrees with findLinks");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte says how many of the following UTF-16 units are channel types (0 to 3).
    const std::size_t typeCount = data[0] % 4;
    std::vector<char16_t> units((size - 1) / 2);
    if (!units.empty())
        std::memcpy(units.data(), data + 1, units.size() * 2);
    const qsizetype types = qsizetype(std::min(typeCount, units.size()));
    const QStringView all(units.data(), qsizetype(units.size()));
    checkLinks(all.sliced(types), all.first(types));
    checkLinks(all, DefaultChannelTypes);
    return 0;
}
