#include "chatview/markup_tokenizer.h"

namespace tavlo {
namespace {

constexpr std::array<TagEntry, 12> Tags = {{
    {u"img", 3, TagCode::Image, true, true},
    {u"bgfont", 6, TagCode::Background, true, false},
    {u"u", 1, TagCode::Underline, false, false},
    {u"sup", 3, TagCode::Superscript, false, false},
    {u"sub", 3, TagCode::Subscript, false, false},
    {u"strong", 6, TagCode::Bold, false, false},
    {u"p", 1, TagCode::Paragraph, false, true},
    {u"i", 1, TagCode::Italic, false, false},
    {u"font", 4, TagCode::TextColour, true, false},
    {u"em", 2, TagCode::Italic, false, false},
    {u"br", 2, TagCode::LineBreak, false, true},
    {u"b", 1, TagCode::Bold, false, false},
}};

// Names are ASCII, so folding ASCII letters is the whole case-insensitive comparison.
constexpr char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

const TagEntry* matchTag(QStringView nameRun)
{
    for (const TagEntry& entry : Tags) {
        if (entry.nameLength > nameRun.size()) {
            continue;
        }
        qsizetype i = 0;
        while (i < entry.nameLength && foldAscii(nameRun[i].unicode()) == entry.name[i]) {
            ++i;
        }
        if (i == entry.nameLength) {
            return &entry;
        }
    }
    return nullptr;
}

qsizetype skipSpace(QStringView line, qsizetype i)
{
    const qsizetype size = line.size();
    while (i < size && isMarkupSpace(line[i].unicode())) {
        ++i;
    }
    return i;
}

} // namespace

const std::array<TagEntry, 12>& tagTable()
{
    static constexpr std::array<TagEntry, 12> table = Tags;
    return table;
}

Token nextToken(QStringView line, qsizetype position, bool& spaceBefore)
{
    const qsizetype size = line.size();
    qsizetype i = position < 0 ? 0 : position;
    for (;;) {
        Token token;
        if (i >= size) {
            token.start = token.next = size;
            return token;
        }
        const bool spaceAtCall = spaceBefore;
        if (isMarkupSpace(line[i].unicode())) {
            spaceBefore = true;
            i = skipSpace(line, i);
            if (i >= size) {
                token.start = token.next = size;
                return token;
            }
        }
        token.start = i;
        if (line[i] != u'<') {
            qsizetype end = i + 1;
            while (end < size && line[end] != u'<' && !isMarkupSpace(line[end].unicode())) {
                ++end;
            }
            token.kind = TokenKind::Word;
            token.length = end - i;
            token.next = end;
            return token;
        }

        const bool closing = i + 1 < size && line[i + 1] == u'/';
        const qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && line[nameEnd] != u'<' && line[nameEnd] != u'>' &&
               !isMarkupSpace(line[nameEnd].unicode())) {
            ++nameEnd;
        }
        const TagEntry* entry = matchTag(line.mid(nameStart, nameEnd - nameStart));
        qsizetype end = nameEnd;
        bool isTag = false;
        if (entry != nullptr) {
            if (entry->takesAttributes && !closing) {
                while (end < size && line[end] != u'<' && line[end] != u'>') {
                    ++end;
                }
                isTag = true;
            } else {
                isTag = end < size && line[end] == u'>';
            }
        }
        if (end < size && line[end] == u'>') {
            ++end;
        }

        if (!isTag) {
            if (closing) {
                // An unknown closing tag is neither shown nor does it change anything.
                i = end;
                continue;
            }
            token.kind = TokenKind::Word;
            token.length = end - i;
            token.next = end;
            return token;
        }

        token.kind = closing ? TokenKind::CloseTag : TokenKind::OpenTag;
        token.tag = entry->code;
        token.length = end - i;
        token.next = end;
        if (entry->cancelsSpace) {
            spaceBefore = false;
        }
        if (entry->cancelsSpace || spaceAtCall) {
            token.next = skipSpace(line, end);
        }
        return token;
    }
}

bool hasEntity(QStringView word)
{
    const qsizetype size = word.size();
    for (qsizetype i = 0; i + 3 < size; ++i) {
        if (word[i] == u'&' && (word[i + 1] == u'g' || word[i + 1] == u'l') &&
            word[i + 2] == u't' && word[i + 3] == u';') {
            return true;
        }
    }
    return false;
}

QString decodeWord(QStringView word)
{
    // "&gt;" and "&lt;" cannot overlap or produce one another, so one left-to-right pass
    // gives the same text as replacing all of one and then all of the other.
    QString decoded;
    decoded.reserve(word.size());
    const qsizetype size = word.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = word[i];
        if (c == u'&' && i + 3 < size && word[i + 2] == u't' && word[i + 3] == u';') {
            if (word[i + 1] == u'g') {
                decoded.append(u'>');
                i += 4;
                continue;
            }
            if (word[i + 1] == u'l') {
                decoded.append(u'<');
                i += 4;
                continue;
            }
        }
        decoded.append(c);
        ++i;
    }
    return decoded;
}

} // namespace tavlo
