#include "app/headless_output.h"

#include "presentation/connection_handlers.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>

namespace tavlo {
namespace {

/// The events whose handler shows their own text (`rawText`), because no line came with them.
bool showsRawText(const IrcEvent& event)
{
    return event.rawText.has_value() &&
           (event.type == IrcEventType::StatusText || event.type == IrcEventType::IdentRequest ||
            event.type == IrcEventType::IdentReply);
}

/// Writes `text` in UTF-8 with backslash and quote escaped and the characters below U+0020 as
/// \xNN; a surrogate without its partner becomes U+FFFD, as QString::toLocal8Bit() has it.
/// At most MostBytesPerUnit bytes for each UTF-16 unit.
char* writeEscaped(char* out, QStringView text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    const char16_t* unit = text.utf16();
    const char16_t* const end = unit + text.size();
    while (unit < end) {
        const char32_t c = *unit++;
        if (c >= 0x20 && c < 0x80) {
            if (c == u'\\' || c == u'"') {
                *out++ = '\\';
            }
            *out++ = static_cast<char>(c);
        } else if (c < 0x20) {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = Hex[c >> 4];
            *out++ = Hex[c & 0xF];
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && unit < end && QChar::isLowSurrogate(*unit)) {
            const char32_t full = QChar::surrogateToUcs4(static_cast<char16_t>(c), *unit++);
            *out++ = static_cast<char>(0xF0 | (full >> 18));
            *out++ = static_cast<char>(0x80 | ((full >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((full >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (full & 0x3F));
        } else {
            const char32_t bmp = QChar::isSurrogate(c) ? char32_t(QChar::ReplacementCharacter) : c;
            *out++ = static_cast<char>(0xE0 | (bmp >> 12));
            *out++ = static_cast<char>(0x80 | ((bmp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (bmp & 0x3F));
        }
    }
    return out;
}

struct Field {
    std::string_view name;
    QStringView value; ///< left out when empty
};

/// Room for a field's ` name="` and `"` around its value.
constexpr qsizetype FieldFrame = 16;
/// The most bytes a UTF-16 unit becomes once encoded and escaped: a control character's
/// \xNN (a BMP character takes three, a surrogate pair four for its two units).
constexpr qsizetype MostBytesPerUnit = 4;

} // namespace

void appendEventLine(QByteArray& out, const IrcEvent& event)
{
    // The worker's announcement of an attempt is data; it shows as the window words it.
    const bool announcement = event.type == IrcEventType::StatusText && event.text.isEmpty() &&
                              !event.rawText && !event.host.isEmpty();
    const QString announced = announcement ? connectingText(event) : QString();
    // The negotiation's events carry their data as parameters (the older ones print as before).
    const QString params = event.type >= IrcEventType::CapsInUse && !event.params.isEmpty()
                               ? event.params.toList().join(QLatin1Char(' '))
                               : QString();
    const std::array<Field, 6> fields{{
        {"nick", event.nick},
        {"user", event.user},
        {"target", event.target},
        {"text", announcement ? QStringView(announced) : QStringView(event.text)},
        {"raw", showsRawText(event) ? QStringView(*event.rawText) : QStringView()},
        {"params", params},
    }};
    const std::string_view name = eventTypeName(event.type);

    // One resize for the whole line in its longest form, cut to what was written at the end.
    qsizetype bound = FieldFrame + qsizetype(name.size()) + 1;
    for (const Field& field : fields) {
        bound += FieldFrame + MostBytesPerUnit * field.value.size();
    }
    const qsizetype start = out.size();
    out.resize(start + bound);
    char* cursor = out.data() + start;

    cursor = std::to_chars(cursor, cursor + FieldFrame, static_cast<int>(event.type)).ptr;
    *cursor++ = ' ';
    cursor = std::copy(name.begin(), name.end(), cursor);
    for (const Field& field : fields) {
        if (field.value.isEmpty()) {
            continue;
        }
        *cursor++ = ' ';
        cursor = std::copy(field.name.begin(), field.name.end(), cursor);
        *cursor++ = '=';
        *cursor++ = '"';
        cursor = writeEscaped(cursor, field.value);
        *cursor++ = '"';
    }
    *cursor++ = '\n';
    out.resize(cursor - out.constData());
}

EventPrinter::EventPrinter(int fd) : m_fd(fd) {}

EventPrinter::~EventPrinter()
{
    flush();
}

void EventPrinter::print(const IrcEvent& event)
{
    appendEventLine(m_held, event);
    if (m_held.size() >= FlushBytes) {
        flush();
    }
}

bool EventPrinter::flush()
{
    if (m_held.isEmpty()) {
        return true;
    }
    const char* bytes = m_held.constData();
    qsizetype left = m_held.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, bytes, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes += n;
        left -= n;
    }
    m_held.resize(0); // keeps its room for the next batch
    return left == 0;
}

} // namespace tavlo
