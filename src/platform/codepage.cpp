#include "platform/codepage.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <langinfo.h>

namespace tavlo::codepage {

namespace {

struct LeadBytes {
    unsigned char first;
    unsigned char last;
};

struct NamedCodePage {
    std::uint32_t number;
    const char* iconvName; ///< null for 0, the locale's codeset
    ByteForm form;
    LeadBytes leads[2]; ///< ByteForm::LeadByte only
};

constexpr NamedCodePage Names[] = {
    {0, nullptr, ByteForm::SingleByte, {}},
    {866, "CP866", ByteForm::SingleByte, {}},
    {1251, "CP1251", ByteForm::SingleByte, {}},
    {1252, "CP1252", ByteForm::SingleByte, {}},
    {1253, "CP1253", ByteForm::SingleByte, {}},
    {1254, "CP1254", ByteForm::SingleByte, {}},
    {1257, "CP1257", ByteForm::SingleByte, {}},
    {20866, "KOI8-R", ByteForm::SingleByte, {}},
    {21866, "KOI8-U", ByteForm::SingleByte, {}},
    {28592, "ISO-8859-2", ByteForm::SingleByte, {}},
    {28593, "ISO-8859-3", ByteForm::SingleByte, {}},
    {28594, "ISO-8859-4", ByteForm::SingleByte, {}},
    {28595, "ISO-8859-5", ByteForm::SingleByte, {}},
    {28597, "ISO-8859-7", ByteForm::SingleByte, {}},
    {932, "CP932", ByteForm::LeadByte, {{0x81, 0x9F}, {0xE0, 0xFC}}}, // Shift JIS
    {936, "CP936", ByteForm::LeadByte, {{0x81, 0xFE}, {0x81, 0xFE}}}, // GBK
    {949, "CP949", ByteForm::LeadByte, {{0x81, 0xFE}, {0x81, 0xFE}}}, // Unified Hangul
    {65001, "UTF-8", ByteForm::Utf8, {}},
};
static_assert(std::size(Names) == TableCodePages.size());
static_assert(Names[std::size(Names) - 1].number == Utf8 &&
                  Names[std::size(Names) - 1].form == ByteForm::Utf8,
              "ruleOf answers UTF-8 without the search: its row must say the same");

constexpr bool namesFollowTable()
{
    for (std::size_t i = 0; i < TableCodePages.size(); ++i) {
        if (Names[i].number != TableCodePages[i]) {
            return false;
        }
    }
    return true;
}
static_assert(namesFollowTable(), "the name table must list the code pages in table order");

/// Trail bytes of every lead-byte page of the table start here; before such a byte a lead
/// byte is no character of its own but a broken one, and stands alone.
constexpr unsigned char FirstTrailByte = 0x40;

constexpr std::size_t Unknown = std::size(Names);

std::size_t rowOf(std::uint32_t codePage)
{
    for (std::size_t i = 0; i < std::size(Names); ++i) {
        if (Names[i].number == codePage) {
            return i;
        }
    }
    return Unknown;
}

/// The row a number stands for: its own, or row 0 for a number outside the table.
std::size_t effectiveRow(std::uint32_t codePage)
{
    const std::size_t row = rowOf(codePage);
    return row == Unknown ? 0 : row;
}

bool isPlainAscii(const char* codeset)
{
    return codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
           std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0;
}

bool isUtf8Name(const char* name)
{
    return std::strcmp(name, "UTF-8") == 0 || std::strcmp(name, "utf-8") == 0 ||
           std::strcmp(name, "UTF8") == 0 || std::strcmp(name, "utf8") == 0;
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* Utf16Native = "UTF-16LE";
#else
constexpr const char* Utf16Native = "UTF-16BE";
#endif

/// One cached iconv descriptor. Opening one costs far more than a short line's conversion.
struct Converter {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    char name[64] = {}; ///< the code page name it was opened for (0 may change with locale)

    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }

    void close()
    {
        if (valid()) {
            iconv_close(cd);
            cd = reinterpret_cast<iconv_t>(-1);
        }
        name[0] = '\0';
    }

    /// A descriptor from `from` to `to`, reset to its initial state; false when iconv
    /// cannot convert that pair.
    bool open(const char* from, const char* to, const char* pageName)
    {
        if (valid() && std::strcmp(name, pageName) == 0) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return true;
        }
        close();
        if (std::strlen(pageName) >= sizeof name) {
            return false;
        }
        cd = iconv_open(to, from);
        if (!valid()) {
            return false;
        }
        std::strcpy(name, pageName);
        return true;
    }
};

/// Per-thread converters, one per table row and direction; closed when the thread ends.
struct ConverterCache {
    Converter toWide[std::size(Names)];
    Converter fromWide[std::size(Names)];

    ~ConverterCache()
    {
        for (Converter& c : toWide) {
            c.close();
        }
        for (Converter& c : fromWide) {
            c.close();
        }
    }
};

ConverterCache& cache()
{
    thread_local ConverterCache converters;
    return converters;
}

/// What a row converts with and how its bytes form characters (row 0 asks the locale).
CodePageRule ruleOfRow(std::size_t row)
{
    const NamedCodePage& page = Names[row];
    if (page.iconvName != nullptr) {
        return {page.number, page.iconvName, page.form};
    }
    const char* codeset = nl_langinfo(CODESET);
    if (isPlainAscii(codeset) || isUtf8Name(codeset)) {
        return {0, "UTF-8", ByteForm::Utf8};
    }
    return {0, codeset, MB_CUR_MAX > 1 ? ByteForm::Locale : ByteForm::SingleByte};
}

QString toWideIconv(iconv_t cd, QByteArrayView bytes)
{
    // Every code page of the table gives at most one UTF-16 unit per input byte; grown on
    // demand for other locale codesets.
    QString result(bytes.size() + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    std::size_t used = 0; // bytes of output written

    auto outBase = [&result]() { return reinterpret_cast<char*>(result.data()); };
    auto capacity = [&result]() { return static_cast<std::size_t>(result.size()) * 2; };
    auto grow = [&result](qsizetype extra) { result.resize(result.size() + extra); };
    auto appendUnit = [&](char16_t unit) {
        if (capacity() - used < 2) {
            grow(result.size() / 2 + 16);
        }
        const char16_t value = unit;
        std::memcpy(outBase() + used, &value, 2);
        used += 2;
    };

    bool flushing = false;
    for (;;) {
        char* out = outBase() + used;
        std::size_t outLeft = capacity() - used;
        const std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                        : iconv(cd, &in, &inLeft, &out, &outLeft);
        used = static_cast<std::size_t>(out - outBase());
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing) {
                break;
            }
            flushing = true; // some converters hold back the last character until flushed
            continue;
        }
        switch (errno) {
        case E2BIG:
            grow(result.size() / 2 + 16);
            break;
        case EILSEQ:
            // One bad byte costs one replacement character, not the rest of the line.
            appendUnit(u'\uFFFD');
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            break;
        case EINVAL:
            // A sequence cut at the end of the input.
            appendUnit(u'\uFFFD');
            inLeft = 0;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            flushing = true;
            break;
        default:
            appendUnit(u'\uFFFD');
            result.resize(static_cast<qsizetype>(used / 2));
            return result;
        }
    }
    result.resize(static_cast<qsizetype>(used / 2));
    return result;
}

QByteArray fromWideIconv(iconv_t cd, QStringView text)
{
    // Double-byte code pages need at most two bytes a unit; grown on demand otherwise.
    QByteArray result(text.size() * 2 + 16, Qt::Uninitialized);
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.data()));
    std::size_t inLeft = static_cast<std::size_t>(text.size()) * 2;
    std::size_t used = 0;

    auto grow = [&result]() { result.resize(result.size() + result.size() / 2 + 16); };

    bool flushing = false;
    for (;;) {
        char* out = result.data() + used;
        std::size_t outLeft = static_cast<std::size_t>(result.size()) - used;
        const std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                        : iconv(cd, &in, &inLeft, &out, &outLeft);
        used = static_cast<std::size_t>(out - result.data());
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing) {
                break;
            }
            flushing = true;
            continue;
        }
        switch (errno) {
        case E2BIG:
            grow();
            break;
        case EILSEQ:
        case EINVAL: {
            // A character the code page cannot hold, or a lone surrogate: one "?" for it.
            if (static_cast<std::size_t>(result.size()) == used) {
                grow();
            }
            result[static_cast<qsizetype>(used++)] = '?';
            std::size_t skip = 2;
            if (inLeft >= 4) {
                char16_t first;
                char16_t second;
                std::memcpy(&first, in, 2);
                std::memcpy(&second, in + 2, 2);
                if (QChar::isHighSurrogate(first) && QChar::isLowSurrogate(second)) {
                    skip = 4;
                }
            }
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
            if (inLeft == 0) {
                flushing = true;
            }
            break;
        }
        default:
            result.resize(static_cast<qsizetype>(used));
            return result;
        }
    }
    result.resize(static_cast<qsizetype>(used));
    return result;
}

/// The code point at `i` of `text`: a pair as one, a lone surrogate as itself.
Unencodable characterAt(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        return {i, QChar::surrogateToUcs4(unit, text[i + 1].unicode())};
    }
    return {i, unit};
}

/// The first lone surrogate of `text`; UTF-8 holds everything else.
std::optional<Unencodable> firstLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (!QChar::isSurrogate(unit)) {
            continue;
        }
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return Unencodable{i, unit};
    }
    return std::nullopt;
}

/// Runs `cd` over `text` until it stops at a character it cannot convert; the output is
/// thrown away.
std::optional<Unencodable> firstRefusedBy(iconv_t cd, QStringView text)
{
    char scratch[1024];
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.data()));
    std::size_t inLeft = static_cast<std::size_t>(text.size()) * 2;
    for (;;) {
        char* out = scratch;
        std::size_t outLeft = sizeof scratch;
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ, or EINVAL for a high surrogate at the very end: `in` points at it.
        const auto index =
            static_cast<qsizetype>((in - reinterpret_cast<const char*>(text.data())) / 2);
        return characterAt(text, std::min(index, text.size() - 1));
    }
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

/// Bytes a UTF-8 sequence starting with `lead` claims (1 for a byte that starts none).
std::size_t utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead <= 0xEF ? 3 : 1;
    }
    return lead >= 0xC0 ? 2 : 1;
}

std::size_t utf8Boundary(const unsigned char* bytes, std::size_t limit)
{
    // The longest sequence is four bytes: its lead is at most three bytes back.
    std::size_t start = limit;
    for (int step = 0; step < 3 && start > 0 && isContinuation(bytes[start]); ++step) {
        --start;
    }
    if (isContinuation(bytes[start])) {
        return limit; // stray continuation bytes, each a broken character of its own
    }
    return start + utf8SequenceLength(bytes[start]) > limit ? start : limit;
}

bool isLeadByte(const NamedCodePage& page, unsigned char byte)
{
    return std::any_of(std::begin(page.leads), std::end(page.leads),
                       [byte](const LeadBytes& r) { return byte >= r.first && byte <= r.last; });
}

/// Walks from the start: a trail byte can look like a lead byte, so a cut cannot be found
/// by looking back from the limit.
std::size_t leadByteBoundary(const NamedCodePage& page, const unsigned char* bytes,
                             std::size_t size, std::size_t limit)
{
    std::size_t i = 0;
    while (i < limit) {
        const bool pair =
            isLeadByte(page, bytes[i]) && i + 1 < size && bytes[i + 1] >= FirstTrailByte;
        const std::size_t width = pair ? 2 : 1;
        if (i + width > limit) {
            break;
        }
        i += width;
    }
    return i;
}

/// The locale's multibyte codeset, character by character as the C library reads it.
std::size_t localeBoundary(const unsigned char* bytes, std::size_t size, std::size_t limit)
{
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < limit) {
        std::size_t width = std::mbrlen(reinterpret_cast<const char*>(bytes) + i, size - i, &state);
        if (width == static_cast<std::size_t>(-1) || width == static_cast<std::size_t>(-2) ||
            width == 0) {
            // A broken (or, at the very end, an unfinished) character, or a NUL: one byte.
            width = 1;
            state = std::mbstate_t{};
        }
        if (i + width > limit) {
            break;
        }
        i += width;
    }
    return i;
}

/// Every fixed code page of the table keeps ASCII as it is (checked by the tests against
/// iconv), so pure ASCII, most of IRC, needs no converter; the locale's codeset is not assumed.
bool asciiIsIdentity(std::size_t row)
{
    return Names[row].iconvName != nullptr;
}

bool isAscii(QByteArrayView bytes)
{
    unsigned char any = 0;
    for (const char c : bytes) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

bool isAscii(QStringView text)
{
    char16_t any = 0;
    for (const QChar c : text) {
        any |= c.unicode();
    }
    return any < 0x80;
}

} // namespace

CodePageRule ruleOf(std::uint32_t codePage)
{
    if (codePage == Utf8) {
        return {Utf8, "UTF-8", ByteForm::Utf8}; // asked for every event: skip the search
    }
    return ruleOfRow(effectiveRow(codePage));
}

bool isKnown(std::uint32_t codePage)
{
    return rowOf(codePage) != Unknown;
}

std::uint32_t checkedCodePage(std::uint32_t codePage)
{
    return isKnown(codePage) ? codePage : 0;
}

const char* iconvName(std::uint32_t codePage)
{
    return ruleOf(codePage).iconvName;
}

std::size_t characterBoundary(QByteArrayView bytes, std::size_t limit, std::uint32_t codePage)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    if (limit >= size) {
        return size;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t row = effectiveRow(codePage);
    switch (ruleOfRow(row).form) {
    case ByteForm::SingleByte:
        return limit;
    case ByteForm::Utf8:
        return utf8Boundary(data, limit);
    case ByteForm::LeadByte:
        return leadByteBoundary(Names[row], data, size, limit);
    case ByteForm::Locale:
        return localeBoundary(data, size, limit);
    }
    return limit;
}

QString toWide(QByteArrayView bytes, std::uint32_t codePage)
{
    if (bytes.isEmpty()) {
        return QString();
    }
    const std::size_t row = effectiveRow(codePage);
    const char* name = ruleOfRow(row).iconvName;
    if (isUtf8Name(name)) {
        return QString::fromUtf8(bytes); // maps invalid sequences to U+FFFD itself
    }
    if (asciiIsIdentity(row) && isAscii(bytes)) {
        return QString::fromLatin1(bytes.data(), bytes.size());
    }
    Converter& converter = cache().toWide[row];
    if (!converter.open(name, Utf16Native, name)) {
        return QString::fromUtf8(bytes); // a locale codeset iconv does not know
    }
    return toWideIconv(converter.cd, bytes);
}

QByteArray fromWide(QStringView text, std::uint32_t codePage)
{
    if (text.isEmpty()) {
        return QByteArray();
    }
    const std::size_t row = effectiveRow(codePage);
    const char* name = ruleOfRow(row).iconvName;
    if (isUtf8Name(name)) {
        return text.toUtf8();
    }
    if (asciiIsIdentity(row) && isAscii(text)) {
        return text.toLatin1();
    }
    Converter& converter = cache().fromWide[row];
    if (!converter.open(Utf16Native, name, name)) {
        return text.toUtf8();
    }
    return fromWideIconv(converter.cd, text);
}

std::optional<Unencodable> findUnencodable(QStringView text, std::uint32_t codePage)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::size_t row = effectiveRow(codePage);
    const char* name = ruleOfRow(row).iconvName;
    if (asciiIsIdentity(row) && isAscii(text)) {
        return std::nullopt;
    }
    if (const auto lone = firstLoneSurrogate(text)) {
        return lone; // iconv would refuse it too, but UTF-8 never asks iconv
    }
    if (isUtf8Name(name)) {
        return std::nullopt;
    }
    Converter& converter = cache().fromWide[row];
    if (!converter.open(Utf16Native, name, name)) {
        return std::nullopt; // fromWide sends UTF-8 then, which holds everything
    }
    return firstRefusedBy(converter.cd, text);
}

} // namespace tavlo::codepage
