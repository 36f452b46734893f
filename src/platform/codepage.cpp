#include "platform/codepage.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace tavlo::codepage {

namespace {

struct NamedCodePage {
    std::uint32_t number;
    const char* iconvName; ///< null for 0, the locale's codeset
};

constexpr NamedCodePage Names[] = {
    {0, nullptr},          {866, "CP866"},        {1251, "CP1251"},      {1252, "CP1252"},
    {1253, "CP1253"},      {1254, "CP1254"},      {1257, "CP1257"},      {20866, "KOI8-R"},
    {21866, "KOI8-U"},     {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"}, {28597, "ISO-8859-7"}, {932, "CP932"},        {936, "CP936"},
    {949, "CP949"},        {65001, "UTF-8"},
};
static_assert(std::size(Names) == TableCodePages.size());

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

/// The locale's codeset, or "UTF-8" where the locale is plain ASCII (the C locale of
/// containers), since ASCII would turn every accented letter into a replacement.
const char* localeCodeset()
{
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0) {
        return "UTF-8";
    }
    return codeset;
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

/// The name a code page converts with; a number outside the table counts as 0.
const char* resolvedName(std::uint32_t codePage, std::size_t* row)
{
    std::size_t r = rowOf(codePage);
    if (r == Unknown) {
        r = 0;
    }
    *row = r;
    return Names[r].iconvName != nullptr ? Names[r].iconvName : localeCodeset();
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

bool isKnown(std::uint32_t codePage)
{
    return rowOf(codePage) != Unknown;
}

const char* iconvName(std::uint32_t codePage)
{
    const std::size_t row = rowOf(codePage);
    if (row == Unknown) {
        return nullptr;
    }
    return Names[row].iconvName != nullptr ? Names[row].iconvName : localeCodeset();
}

QString toWide(QByteArrayView bytes, std::uint32_t codePage)
{
    if (bytes.isEmpty()) {
        return QString();
    }
    std::size_t row = 0;
    const char* name = resolvedName(codePage, &row);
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
    std::size_t row = 0;
    const char* name = resolvedName(codePage, &row);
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

} // namespace tavlo::codepage
