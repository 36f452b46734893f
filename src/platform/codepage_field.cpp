// Decoding of received fields, UTF-8 first with a fallback code page.

#include "platform/codepage.h"

#include <cstring>

namespace tavlo::codepage {

namespace {

constexpr std::uint64_t HighBits = 0x8080808080808080ULL;

/// Fields up to this many bytes decode on the stack (a line has at most 8704).
constexpr qsizetype StackUnits = 1024;

/// Bytes from `p` up to the first one at or above 0x80, 32 at a time: most of IRC is ASCII.
qsizetype asciiPrefix(const unsigned char* p, qsizetype size)
{
    qsizetype i = 0;
    for (; i + 32 <= size; i += 32) {
        std::uint64_t words[4];
        std::memcpy(words, p + i, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) & HighBits) {
            break;
        }
    }
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & HighBits) {
            break;
        }
    }
    while (i < size && p[i] < 0x80) {
        ++i;
    }
    return i;
}

/// The range the second byte of a sequence must fall in, by its lead byte (the well-formed
/// table of the Unicode standard); `count` is 0 for a byte that leads no sequence.
struct LeadRule {
    unsigned char count; ///< continuation bytes after the lead
    unsigned char low;   ///< second byte, first allowed
    unsigned char high;  ///< second byte, last allowed
};

constexpr LeadRule leadRule(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return {2, 0xA0, 0xBF}; // below A0 is an overlong form
    }
    if (lead == 0xED) {
        return {2, 0x80, 0x9F}; // above 9F is a surrogate
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {2, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {3, 0x90, 0xBF}; // below 90 is an overlong form
    }
    if (lead == 0xF4) {
        return {3, 0x80, 0x8F}; // above 8F is past U+10FFFF
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {3, 0x80, 0xBF};
    }
    return {0, 0, 0}; // ASCII is handled before; 80..C1 and F5..FF lead nothing
}

struct LeadTable {
    LeadRule rules[256];
};

constexpr LeadTable makeLeadTable()
{
    LeadTable table{};
    for (int b = 0; b < 256; ++b) {
        table.rules[b] = leadRule(static_cast<unsigned char>(b));
    }
    return table;
}

constexpr LeadTable Leads = makeLeadTable();
static_assert(Leads.rules[0xC0].count == 0 && Leads.rules[0xC1].count == 0,
              "C0 and C1 only ever start overlong forms");

/// The form of the last `left` bytes at `p`, a sequence that runs past the end of the field:
/// CutAtEnd when what is there is a well-formed start and something vouches for UTF-8.
Utf8Form cutOrInvalid(const unsigned char* p, qsizetype left, bool sawNonAscii)
{
    const LeadRule rule = Leads.rules[p[0]];
    if (rule.count == 0 || left > rule.count) {
        return Utf8Form::Invalid;
    }
    if (left >= 2 && (p[1] < rule.low || p[1] > rule.high)) {
        return Utf8Form::Invalid;
    }
    for (qsizetype k = 2; k < left; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            return Utf8Form::Invalid;
        }
    }
    return sawNonAscii || left >= 2 ? Utf8Form::CutAtEnd : Utf8Form::Invalid;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

/// One pass over `p`: with Write, the UTF-16 units go to `out` (room for `size` units is
/// enough: no sequence gives more units than it has bytes). Returns the form; `whole` gets
/// the bytes up to a cut last character and `written` the units. The branches follow the
/// well-formed table of the Unicode standard, so valid text costs a few compares a byte.
template <bool Write>
Utf8Form scanUtf8(const unsigned char* p, qsizetype size, char16_t* out, qsizetype& whole,
                  qsizetype& written)
{
    qsizetype i = 0;
    qsizetype units = 0;
    bool sawNonAscii = false;
    const auto put = [&](char16_t unit) {
        if constexpr (Write) {
            out[units] = unit;
        }
        ++units;
    };
    while (i < size) {
        const unsigned char b0 = p[i];
        if (b0 < 0x80) {
            if (i + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, p + i, sizeof word);
                if ((word & HighBits) == 0) {
                    if constexpr (Write) {
                        for (int k = 0; k < 8; ++k) {
                            out[units + k] = p[i + k];
                        }
                    }
                    units += 8;
                    i += 8;
                    continue;
                }
            }
            put(b0);
            ++i;
            continue;
        }
        const qsizetype left = size - i;
        if (b0 < 0xE0) {
            if (b0 < 0xC2) {
                return Utf8Form::Invalid; // a continuation byte, or an overlong lead
            }
            if (left < 2) {
                break;
            }
            const unsigned char b1 = p[i + 1];
            if (!isContinuation(b1)) {
                return Utf8Form::Invalid;
            }
            put(static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F)));
            i += 2;
        } else if (b0 < 0xF0) {
            if (left < 3) {
                break;
            }
            const unsigned char b1 = p[i + 1];
            const unsigned char b2 = p[i + 2];
            const LeadRule rule = Leads.rules[b0];
            if (b1 < rule.low || b1 > rule.high || !isContinuation(b2)) {
                return Utf8Form::Invalid;
            }
            put(static_cast<char16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)));
            i += 3;
        } else {
            const LeadRule rule = Leads.rules[b0];
            if (rule.count == 0) {
                return Utf8Form::Invalid; // F5..FF
            }
            if (left < 4) {
                break;
            }
            const unsigned char b1 = p[i + 1];
            const unsigned char b2 = p[i + 2];
            const unsigned char b3 = p[i + 3];
            if (b1 < rule.low || b1 > rule.high || !isContinuation(b2) || !isContinuation(b3)) {
                return Utf8Form::Invalid;
            }
            const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
                               (char32_t(b2 & 0x3F) << 6) | (b3 & 0x3F);
            put(static_cast<char16_t>(0xD7C0 + (c >> 10)));
            put(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
            i += 4;
        }
        sawNonAscii = true;
    }
    written = units;
    if (i < size) {
        whole = i;
        return cutOrInvalid(p + i, size - i, sawNonAscii);
    }
    whole = size;
    return sawNonAscii ? Utf8Form::Valid : Utf8Form::Ascii;
}

bool isUtf8Page(std::uint32_t codePage)
{
    return ruleOf(codePage).form == ByteForm::Utf8;
}

} // namespace

bool isFallbackCodePage(std::uint32_t codePage)
{
    return codePage != 0 && codePage != Utf8 && isKnown(codePage);
}

std::uint32_t checkedFallbackCodePage(std::uint32_t codePage)
{
    return isFallbackCodePage(codePage) ? codePage : DefaultFallbackCodePage;
}

std::uint32_t fallbackFor(std::uint32_t codePage, std::uint32_t fallback)
{
    if (!isUtf8Page(codePage)) {
        return checkedCodePage(codePage);
    }
    return checkedFallbackCodePage(fallback);
}

Utf8Check checkUtf8(QByteArrayView bytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Utf8Check check;
    qsizetype units = 0;
    check.form = scanUtf8<false>(p, bytes.size(), nullptr, check.wholeLength, units);
    if (check.form == Utf8Form::Invalid && bytes.endsWith(CutMarker)) {
        const qsizetype shorter = bytes.size() - CutMarker.size();
        if (scanUtf8<false>(p, shorter, nullptr, check.wholeLength, units) == Utf8Form::CutAtEnd) {
            check.form = Utf8Form::CutAtEnd;
            check.marked = true;
        }
    }
    if (check.form == Utf8Form::Invalid) {
        check.wholeLength = bytes.size();
    }
    return check;
}

DecodedField decodeField(QByteArrayView bytes, std::uint32_t codePage, std::uint32_t fallback)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    const qsizetype ascii = asciiPrefix(p, size);
    if (ascii == size) {
        return {QString::fromLatin1(bytes.data(), size), false};
    }
    // Decoding while checking keeps valid UTF-8, the common case, to one pass. A field of a
    // line fits the stack, so a field that turns out not to be UTF-8 costs no allocation.
    char16_t stackUnits[StackUnits];
    QString large;
    char16_t* out = stackUnits;
    if (size > StackUnits) {
        large.resize(size);
        out = reinterpret_cast<char16_t*>(large.data());
    }
    for (qsizetype i = 0; i < ascii; ++i) {
        out[i] = p[i];
    }
    // The non-ASCII byte is before any marker, so the ASCII start is the same both times.
    const auto decodeFrom = [&](qsizetype end, qsizetype& units) {
        qsizetype whole = 0;
        qsizetype written = 0;
        const Utf8Form form = scanUtf8<true>(p + ascii, end - ascii, out + ascii, whole, written);
        units = ascii + written;
        return form;
    };
    qsizetype units = 0;
    Utf8Form form = decodeFrom(size, units);
    if (form == Utf8Form::Invalid && bytes.endsWith(CutMarker) &&
        decodeFrom(size - CutMarker.size(), units) == Utf8Form::CutAtEnd) {
        // Fewer units than the bytes before the cut, so the marker fits.
        for (const char c : CutMarker) {
            out[units++] = static_cast<char16_t>(c);
        }
        form = Utf8Form::CutAtEnd;
    }
    if (form == Utf8Form::Invalid) {
        return {toWide(bytes, fallbackFor(codePage, fallback)), true};
    }
    if (out == stackUnits) {
        return {QString(reinterpret_cast<const QChar*>(stackUnits), units), false};
    }
    large.truncate(units);
    return {std::move(large), false};
}

} // namespace tavlo::codepage
