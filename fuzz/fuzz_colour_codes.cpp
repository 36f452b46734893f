// Colour-code conversion and stripping over arbitrary UTF-16: neither may crash, the stripped
// text keeps no format code, escaped text converts to tags the chat view recognises, balanced,
// and only as many as the input's control codes asked for, and the text between the tags is
// the stripped text.

#include "chatview/markup_tokenizer.h"
#include "presentation/colour_codes.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using tavlo::IrcCode;
using tavlo::TagCode;
using tavlo::TokenKind;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr char16_t unit(IrcCode c)
{
    return static_cast<char16_t>(c);
}

bool isFormatCode(char16_t c)
{
    return tavlo::isIrcFormatCode(c);
}

qsizetype countOf(QStringView text, char16_t c)
{
    return text.count(QChar(c));
}

void checkStrip(QStringView input)
{
    const QString stripped = tavlo::stripIrcCodes(input);
    check(stripped.size() <= input.size());
    for (const QChar c : stripped)
        check(!isFormatCode(c.unicode()));
    // Without colour codes nothing but the codes themselves goes.
    const qsizetype colours =
        countOf(input, unit(IrcCode::Colour)) + countOf(input, unit(IrcCode::HexColour));
    if (colours == 0) {
        QString expected;
        for (const QChar c : input) {
            if (!isFormatCode(c.unicode()))
                expected += c;
        }
        check(stripped == expected);
    }
    // The length argument only limits what is read.
    const qsizetype half = input.size() / 2;
    check(tavlo::stripIrcCodes(input, half) == tavlo::stripIrcCodes(input.first(half)));
}

// Indexes into the per-tag counters below.
int tagSlot(TagCode code)
{
    switch (code) {
    case TagCode::Bold:
        return 0;
    case TagCode::Underline:
        return 1;
    case TagCode::TextColour:
        return 2;
    case TagCode::Background:
        return 3;
    case TagCode::Italic:
        return 4;
    case TagCode::StrikeThrough:
        return 5;
    case TagCode::Monospace:
        return 6;
    case TagCode::Reverse:
        return 7;
    default:
        return -1;
    }
}

// The markup without its tags and the blank that follows each opening colour tag.
QString withoutTags(QStringView markup)
{
    QString text;
    qsizetype i = 0;
    while (i < markup.size()) {
        if (markup[i] != u'<') {
            text += markup[i++];
            continue;
        }
        const bool colour =
            markup.sliced(i).startsWith(u"<font") || markup.sliced(i).startsWith(u"<bgfont");
        const qsizetype close = markup.indexOf(u'>', i);
        check(close > i);
        i = close + 1;
        if (colour) {
            check(i < markup.size() && markup[i] == u' ');
            ++i;
        }
    }
    return text;
}

void checkConvert(QStringView input)
{
    const QString escaped = tavlo::escapeMarkup(input);
    check(!escaped.contains(u'<') && !escaped.contains(u'>'));
    const QString markup = tavlo::convertIrcCodes(escaped);

    bool anyCode = false;
    for (const QChar c : input)
        anyCode = anyCode || isFormatCode(c.unicode());
    if (!anyCode)
        check(markup == escaped);

    // How many tags of each kind the input may ask for: a style opens once per code at most,
    // each colour code opens at most one text and one background colour.
    const qsizetype colourCodes =
        countOf(input, unit(IrcCode::Colour)) + countOf(input, unit(IrcCode::HexColour));
    const std::array<qsizetype, 8> allowed = {
        countOf(input, unit(IrcCode::Bold)),
        countOf(input, unit(IrcCode::Underline)),
        colourCodes,
        colourCodes,
        countOf(input, unit(IrcCode::Italic)),
        countOf(input, unit(IrcCode::StrikeThrough)),
        countOf(input, unit(IrcCode::Monospace)),
        countOf(input, unit(IrcCode::Reverse)),
    };
    std::array<qsizetype, 8> opened{};
    std::array<qsizetype, 8> open{};
    tavlo::MarkupTokenizer tokenizer(markup);
    for (tavlo::Token token = tokenizer.next(); token.kind != TokenKind::End;
         token = tokenizer.next()) {
        const QStringView text = tokenizer.text(token);
        switch (token.kind) {
        case TokenKind::Word:
            // Every "<" and ">" of the result belongs to a made tag: one inside a word is a
            // tag the view would show as text.
            check(!text.contains(u'<') && !text.contains(u'>'));
            tokenizer.clearSpaceBefore();
            break;
        case TokenKind::OpenTag: {
            const int slot = tagSlot(token.tag);
            check(slot >= 0);
            check(++opened[static_cast<std::size_t>(slot)] <=
                  allowed[static_cast<std::size_t>(slot)]);
            check(++open[static_cast<std::size_t>(slot)] == 1);
            break;
        }
        case TokenKind::CloseTag: {
            const int slot = tagSlot(token.tag);
            check(slot >= 0);
            check(--open[static_cast<std::size_t>(slot)] == 0);
            break;
        }
        case TokenKind::End:
            break;
        }
    }
    // Everything opened is closed by the end of the line.
    for (const qsizetype n : open)
        check(n == 0);
    // What the view shows between the tags is what stripping leaves.
    check(withoutTags(markup) == tavlo::escapeMarkup(tavlo::stripIrcCodes(input)));

    // The length argument only limits what is read.
    const qsizetype half = escaped.size() / 2;
    check(tavlo::convertIrcCodes(escaped, half) == tavlo::convertIrcCodes(escaped.first(half)));
    // Unescaped text must not crash either; its own tags are the caller's business.
    (void)tavlo::convertIrcCodes(input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Two bytes per UTF-16 unit, little-endian; lone surrogates and every control unit occur.
    QString input(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        input[static_cast<qsizetype>(i / 2)] =
            QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    checkStrip(input);
    checkConvert(input);
    return 0;
}
