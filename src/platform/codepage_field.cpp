// Decoding of received fields, UTF-8 first with a fallback code page.

#include "platform/codepage.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlo::codepage {

namespace {

constexpr std::uint64_t HighBits = 0x8080808080808080ULL;

/// Widens the ASCII start of `p` into `out`, eight bytes a step: most of IRC is ASCII.
/// Returns how many bytes were ASCII.
qsizetype widenAsciiStart(const unsigned char* p, qsizetype size, char16_t* out)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step where the processor has it (every x86-64 does), then eight.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(chunk) != 0) {
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
    }
    if (i + 8 <= size) {
        const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(chunk) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
            i += 8;
        }
    }
#else
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & HighBits) {
            break;
        }
        for (int k = 0; k < 8; ++k) {
            out[i + k] = p[i + k];
        }
    }
#endif
    if (i + 4 <= size) {
        std::uint32_t word;
        std::memcpy(&word, p + i, sizeof word);
        if ((word & 0x80808080U) == 0) {
            for (int k = 0; k < 4; ++k) {
                out[i + k] = p[i + k];
            }
            i += 4;
        }
    }
    for (; i < size && p[i] < 0x80; ++i) {
        out[i] = p[i];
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

qsizetype widenAscii(QByteArrayView bytes, char16_t* out) noexcept
{
    return widenAsciiStart(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

DecodedField decodeField(QByteArrayView bytes, std::uint32_t codePage, std::uint32_t fallback)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    if (size == 0) {
        return {QString::fromLatin1(bytes.data(), 0), false};
    }
    // One pass checks and writes the result: ASCII widened, then UTF-8 decoded (never more
    // units than bytes). Only a field that turns out not to be UTF-8, the rare one, makes the
    // string for nothing.
    QString text(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const qsizetype ascii = widenAsciiStart(p, size, out);
    if (ascii == size) {
        return {std::move(text), false};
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
    text.truncate(units);
    return {std::move(text), false};
}

} // namespace tavlo::codepage
