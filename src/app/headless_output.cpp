#include "app/headless_output.h"

#include "presentation/connection_handlers.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace tavlo {
namespace {

/// The events whose handler shows their own text (`rawText`), because no line came with them.
bool showsRawText(const IrcEvent& event)
{
    return event.rawText.has_value() &&
           (event.type == IrcEventType::StatusText || event.type == IrcEventType::IdentRequest ||
            event.type == IrcEventType::IdentReply);
}

bool needsEscape(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || c == '\\' || c == '"';
}

/// Appends `text` encoded. The escaped characters are all ASCII, and no byte of a multi-byte
/// sequence is below 0x80, so escaping the encoded bytes is the same as escaping the text.
void appendEscaped(QByteArray& out, QStringEncoder& encoder, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + encoder.requiredSpace(text.size()));
    const char* end = encoder.appendToBuffer(out.data() + start, text);
    out.resize(end - out.constData());
    qsizetype first = start;
    while (first < out.size() && !needsEscape(out.at(first))) {
        ++first;
    }
    if (first == out.size()) {
        return; // the usual case: nothing to escape
    }
    const QByteArray tail = out.sliced(first);
    out.resize(first);
    for (const char c : tail) {
        if (!needsEscape(c)) {
            out.append(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char Hex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            const std::array<char, 4> escaped{'\\', 'x', Hex[byte >> 4], Hex[byte & 0xF]};
            out.append(escaped.data(), escaped.size());
        } else {
            out.append('\\');
            out.append(c);
        }
    }
}

/// ` name="value"`; nothing for an empty value.
void appendField(QByteArray& out, QStringEncoder& encoder, const char* name, QStringView value)
{
    if (value.isEmpty()) {
        return;
    }
    out.append(' ');
    out.append(name);
    out.append("=\"", 2);
    appendEscaped(out, encoder, value);
    out.append('"');
}

} // namespace

void appendEventLine(QByteArray& out, QStringEncoder& encoder, const IrcEvent& event)
{
    std::array<char, 12> code{};
    const auto number =
        std::to_chars(code.data(), code.data() + code.size(), static_cast<int>(event.type));
    out.append(code.data(), number.ptr - code.data());
    out.append(' ');
    out.append(eventTypeName(event.type));
    appendField(out, encoder, "nick", event.nick);
    appendField(out, encoder, "user", event.user);
    appendField(out, encoder, "target", event.target);
    // The worker's announcement of an attempt is data; it shows as the window words it.
    const bool announcement = event.type == IrcEventType::StatusText && event.text.isEmpty() &&
                              !event.rawText && !event.host.isEmpty();
    if (announcement) {
        appendField(out, encoder, "text", connectingText(event));
    } else {
        appendField(out, encoder, "text", event.text);
    }
    if (showsRawText(event)) {
        appendField(out, encoder, "raw", *event.rawText);
    }
    // The negotiation's events carry their data as parameters (the older ones print as before).
    if (event.type >= IrcEventType::CapsInUse && !event.params.isEmpty()) {
        appendField(out, encoder, "params", event.params.toList().join(QLatin1Char(' ')));
    }
    out.append('\n');
}

EventPrinter::EventPrinter(int fd)
    // The locale's encoding, as QString::toLocal8Bit() has it; each line on its own.
    : m_fd(fd), m_encoder(QStringConverter::System, QStringConverter::Flag::Stateless)
{
}

EventPrinter::~EventPrinter()
{
    flush();
}

void EventPrinter::print(const IrcEvent& event)
{
    appendEventLine(m_held, m_encoder, event);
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
