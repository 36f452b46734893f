#include "irc/event_conversion.h"

#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace tavlo {

namespace {

void markFellBack(IrcEvent& event, EventField bit, bool fellBack)
{
    if (fellBack) {
        event.fellBack |= static_cast<std::uint8_t>(bit);
    }
}

/// Converts `bytes` into `field` when present (not null); a result that is empty or longer than
/// MaxConvertedUnits leaves the field as it was. True when the field was set.
bool convertInto(IrcEvent& event, QString& field, EventField bit, QByteArrayView bytes,
                 const EventTextDecoder& decode)
{
    if (bytes.isNull()) {
        return false;
    }
    codepage::DecodedField converted = decode.field(bytes);
    if (converted.text.isEmpty() || converted.text.size() > MaxConvertedUnits) {
        return false;
    }
    field = std::move(converted.text);
    markFellBack(event, bit, converted.fellBack);
    return true;
}

/// One text field of a line event and the bytes it is made from.
struct LineField {
    QString* field;
    EventField bit;
    QByteArrayView bytes; ///< null when the line has no such part
    /// Set only when the text is non-empty and at most MaxConvertedUnits long; otherwise
    /// (the host) set whenever the bytes are present.
    bool limited;
};

/// Converts one field on its own, by the rule LineField::limited says. True when it was set.
bool convertAlone(IrcEvent& event, const LineField& field, const EventTextDecoder& decode)
{
    if (field.limited) {
        return convertInto(event, *field.field, field.bit, field.bytes, decode);
    }
    if (field.bytes.isNull()) {
        return false;
    }
    codepage::DecodedField converted = decode.field(field.bytes);
    *field.field = std::move(converted.text);
    markFellBack(event, field.bit, converted.fellBack);
    return true;
}

/// `length` units of `block` from `offset` as a string that shares the block's storage
/// instead of a copy. A NUL follows the piece in the block, as one follows every string's
/// units. Changing the piece copies it first while the block is shared, as with any string.
QString sharedPiece(const QString& block, qsizetype offset, qsizetype length)
{
    QString piece = block;
    QString::DataPointer& data = piece.data_ptr();
    data.setBegin(data.data() + offset);
    data.size = length;
    return piece;
}

/// Whether `p` points into `bytes` (compared as addresses: `p` may point anywhere).
bool contains(std::string_view bytes, const char* p)
{
    const auto address = [](const char* q) { return reinterpret_cast<std::uintptr_t>(q); };
    return address(p) >= address(bytes.data()) && address(p) < address(bytes.data()) + bytes.size();
}

/// Where the fields that point into `message`'s line lie in it: from the first one's start
/// to the NUL after the last one's end (each field is a zero-terminated string). Empty when
/// none does, or the message names no line.
std::string_view lineRange(std::span<const LineField> fields, const IrcMessage& message)
{
    const auto address = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
    if (!message.lineBegin) {
        return {};
    }
    std::uintptr_t begin = UINTPTR_MAX;
    std::uintptr_t end = 0;
    for (const LineField& field : fields) {
        const std::uintptr_t start = address(field.bytes.data());
        const auto size = static_cast<std::uintptr_t>(field.bytes.size());
        if (!field.bytes.isEmpty() && start >= address(message.lineBegin) &&
            start + size <= address(message.lineEnd)) {
            begin = std::min(begin, start);
            end = std::max(end, start + size + 1);
        }
    }
    if (begin >= end) {
        return {};
    }
    return {message.lineBegin + (begin - address(message.lineBegin)), end - begin};
}

/// What convertFields did: EventField bits.
struct ConvertedFields {
    std::uint8_t set = 0;   ///< the fields set
    std::uint8_t ascii = 0; ///< those of them whose bytes were all ASCII
};

/// Converts `fields`, returning which were set. With UTF-8, the ASCII ones
/// (most of them) become pieces of one string: one allocation for the line's source, target
/// and text instead of one each. When all of the line from the first field to the last is
/// ASCII, that part is widened at once, NULs between the fields and all; else each field
/// on its own. The others are converted alone.
template <std::size_t Count>
ConvertedFields convertFields(IrcEvent& event, const std::array<LineField, Count>& fields,
                              const IrcMessage& message, const EventTextDecoder& decode)
{
    ConvertedFields converted;
    std::uint8_t& set = converted.set;
    const auto mark = [&set](const LineField& field, bool isSet) {
        set |= isSet ? static_cast<std::uint8_t>(field.bit) : 0;
    };
    qsizetype room = 0;
    for (const LineField& field : fields) {
        room += field.bytes.isEmpty() ? 0 : field.bytes.size() + 1;
    }
    if (!decode.isUtf8() || room == 0) {
        for (const LineField& field : fields) {
            mark(field, convertAlone(event, field, decode));
        }
        return converted;
    }
    const std::string_view range = lineRange(fields, message);
    const auto rangeSize = static_cast<qsizetype>(range.size());
    QString block(std::max(room, rangeSize), Qt::Uninitialized);
    auto* units = reinterpret_cast<char16_t*>(block.data());
    const bool rangeIsAscii =
        rangeSize > 0 && codepage::widenAscii(QByteArrayView(range), units) == rangeSize;
    std::array<qsizetype, Count> offsets{};
    qsizetype used = 0;
    for (std::size_t i = 0; i < Count; ++i) {
        const LineField& field = fields[i];
        const qsizetype size = field.bytes.size();
        offsets[i] = -1;
        if (field.bytes.isEmpty()) {
            mark(field, convertAlone(event, field, decode)); // absent, or empty (none set)
        } else if (rangeIsAscii && contains(range, field.bytes.data())) {
            if (!field.limited || size <= MaxConvertedUnits) {
                offsets[i] = field.bytes.data() - range.data(); // widened, its NUL after it
            }
        } else if (rangeIsAscii || codepage::widenAscii(field.bytes, units + used) != size) {
            // Outside the line, or not ASCII: on its own (its room goes to the next).
            mark(field, convertAlone(event, field, decode));
        } else if (!field.limited || size <= MaxConvertedUnits) {
            offsets[i] = used;
            used += size;
            units[used++] = u'\0';
        }
    }
    for (std::size_t i = 0; i < Count; ++i) {
        if (offsets[i] >= 0) {
            *fields[i].field = sharedPiece(block, offsets[i], fields[i].bytes.size());
            mark(fields[i], true);
            converted.ascii |= static_cast<std::uint8_t>(fields[i].bit);
        }
    }
    return converted;
}

/// Writes UTF-8 `bytes` as text at `out` and returns the end. An ASCII start is widened in
/// place; from the first other byte on, QString::fromUtf8 converts the rest (it starts
/// afresh there, so the result is that of converting all of it at once).
QChar* appendUtf8(QChar* out, std::string_view bytes)
{
    const auto i = static_cast<std::size_t>(
        codepage::widenAscii(QByteArrayView(bytes), reinterpret_cast<char16_t*>(out)));
    out += i;
    if (i < bytes.size()) {
        const QString rest = QString::fromUtf8(QByteArrayView(bytes.substr(i)));
        out = std::copy(rest.cbegin(), rest.cend(), out);
    }
    return out;
}

/// Converts `count` byte strings (`part(i)` gives one) into `out`, each with `decode`, in one
/// allocation when the code page is UTF-8.
template <typename Part>
void packInto(PackedTexts& out, qsizetype count, Part part, const EventTextDecoder& decode)
{
    if (count == 0) {
        return;
    }
    if (!decode.isUtf8()) {
        for (qsizetype i = 0; i < count; ++i) {
            out.append(decode(QByteArrayView(part(i))));
        }
        return;
    }
    qsizetype units = 0; // UTF-8 never needs more units than it has bytes
    for (qsizetype i = 0; i < count; ++i) {
        units += static_cast<qsizetype>(part(i).size()) + 1;
    }
    QChar* end = out.beginWriting(units);
    for (qsizetype i = 0; i < count; ++i) {
        end = appendUtf8(end, part(i));
        *end++ = QChar(u'\0');
    }
    out.finishWriting(end, count);
}

/// Tags whose text (IrcMessage::tagText) is ASCII: the text widened at once, then each key
/// and value moved into place with a NUL after it (a move only behind a value that lost its
/// escapes or a tag skipped). False (nothing kept) for other text.
bool packTagText(PackedTexts& out, const IrcMessage& message)
{
    const std::string_view text = message.tagText;
    QChar* begin = out.beginWriting(static_cast<qsizetype>(text.size()) + 1);
    auto* units = reinterpret_cast<char16_t*>(begin);
    if (codepage::widenAscii(QByteArrayView(text), units) != static_cast<qsizetype>(text.size())) {
        out.clear(); // UTF-8 in a value: one by one
        return false;
    }
    // Each piece starts at or after where it goes, so the moves go left, and the units end
    // within the room: every tag had an "=" (or a ";" took its NUL's place).
    std::size_t write = 0;
    const auto place = [&](std::string_view piece) {
        const auto from = static_cast<std::size_t>(piece.data() - text.data());
        if (from != write && !piece.empty()) {
            std::memmove(units + write, units + from, piece.size() * sizeof(char16_t));
        }
        write += piece.size();
        units[write++] = u'\0';
    };
    for (const MessageTag& tag : message.tags) {
        place(tag.key);
        place(tag.value);
    }
    out.finishWriting(begin + write, static_cast<qsizetype>(2 * message.tags.size()));
    return true;
}

static_assert(EventParams::MaxEventParams >= static_cast<qsizetype>(MaxParams));

/// Fills `event.params` once its target and text are set. With UTF-8, a parameter that is the
/// target, or a part of the text's bytes after nothing but ASCII, is a piece of that string:
/// those bytes became one unit each, so the offsets agree (the first `asciiText` bytes of the
/// text are known to be ASCII). The rest are converted on their own.
void fillParams(IrcEvent& event, const IrcMessage& message, const char* paramText,
                qsizetype targetLength, bool targetSet, bool textSet, std::size_t asciiText,
                const EventTextDecoder& decode)
{
    EventParams& out = event.params;
    // A target or text read with the fallback page is no UTF-8 string to take pieces of.
    const bool pieces = decode.isUtf8() && !event.fellBackIn(EventField::Target) &&
                        !event.fellBackIn(EventField::Text);
    if (pieces) {
        out.setSources(event.target, event.text);
    }
    std::size_t asciiBytes = asciiText; // how much of paramText is known to be ASCII
    bool nonAsciiFound = false;
    for (const std::string_view param : message.parameters()) {
        if (pieces && targetSet && param.data() == message.target &&
            static_cast<std::size_t>(targetLength) == param.size()) {
            out.appendPiece(EventParams::Source::Target, 0, event.target.size());
            continue;
        }
        if (pieces && textSet && param.data() >= paramText) {
            const auto offset = static_cast<std::size_t>(param.data() - paramText);
            const bool last = param.data()[param.size()] == '\0'; // runs to the text's end
            const std::size_t needed = last ? offset : offset + param.size();
            while (asciiBytes < needed && !nonAsciiFound) {
                nonAsciiFound = static_cast<unsigned char>(paramText[asciiBytes]) >= 0x80;
                asciiBytes += nonAsciiFound ? 0 : 1;
            }
            if (asciiBytes >= needed) {
                const auto start = static_cast<qsizetype>(offset);
                out.appendPiece(EventParams::Source::Text, start,
                                last ? event.text.size() - start
                                     : static_cast<qsizetype>(param.size()));
                continue;
            }
        }
        codepage::DecodedField decoded = decode.field(QByteArrayView(param));
        markFellBack(event, EventField::Params, decoded.fellBack);
        out.appendOwn(std::move(decoded.text));
    }
}

} // namespace

EventTextDecoder::EventTextDecoder(std::uint32_t codePage, std::uint32_t fallbackCodePage)
    : m_codePage(codePage), m_fallback(fallbackCodePage),
      m_utf8(codepage::ruleOf(codePage).form == codepage::ByteForm::Utf8)
{
}

codepage::DecodedField EventTextDecoder::field(QByteArrayView bytes) const
{
    if (bytes.isEmpty()) {
        return {};
    }
    return codepage::decodeField(bytes, m_codePage, m_fallback);
}

QString EventTextDecoder::operator()(QByteArrayView bytes) const
{
    return field(bytes).text;
}

QString eventText(QByteArrayView bytes, std::uint32_t codePage, std::uint32_t fallbackCodePage)
{
    return EventTextDecoder(codePage, fallbackCodePage)(bytes);
}

void fillLineEvent(IrcEvent& event, const IrcMessage& message, const char* paramText,
                   const EventTextDecoder& decode)
{
    // Each field's length found once (a null pointer gives a null view).
    const auto view = [](const char* bytes) {
        return bytes ? QByteArrayView(bytes) : QByteArrayView();
    };
    const QByteArrayView nick = view(message.nick);
    const QByteArrayView target = view(message.target);
    const QByteArrayView text = view(paramText);
    const std::array<LineField, 5> fields = {{
        {&event.user, EventField::User, view(message.user), true},
        {&event.nick, EventField::Nick, nick, true},
        {&event.target, EventField::Target, target, true},
        {&event.text, EventField::Text, text, true},
        {&event.host, EventField::Host, view(message.host), false},
    }};
    const ConvertedFields converted = convertFields(event, fields, message, decode);
    const std::uint8_t set = converted.set;
    const bool nickSet = (set & static_cast<std::uint8_t>(EventField::Nick)) != 0;
    const bool targetSet = (set & static_cast<std::uint8_t>(EventField::Target)) != 0;
    const bool textSet = (set & static_cast<std::uint8_t>(EventField::Text)) != 0;
    if (!nick.isNull()) {
        // An ASCII nick is its own bytes in every code page: a copy only for the others.
        if (!nickSet || event.fellBackIn(EventField::Nick) || event.nick.size() != nick.size()) {
            event.nickBytes = nick.toByteArray();
        }
    }
    const bool textAscii = (converted.ascii & static_cast<std::uint8_t>(EventField::Text)) != 0;
    fillParams(event, message, paramText, target.size(), targetSet, textSet,
               textAscii ? static_cast<std::size_t>(text.size()) : 0, decode);
    event.trailing = message.trailing;
    if (!message.tags.empty() &&
        (message.tagText.empty() || !packTagText(event.tags.packed(), message))) {
        const std::span<const MessageTag> tags = message.tags;
        packInto(
            event.tags.packed(), static_cast<qsizetype>(2 * tags.size()),
            [tags](qsizetype i) {
                const MessageTag& tag = tags[static_cast<std::size_t>(i / 2)];
                return i % 2 == 0 ? tag.key : tag.value;
            },
            EventTextDecoder(TagCodePage));
    }
}

} // namespace tavlo
