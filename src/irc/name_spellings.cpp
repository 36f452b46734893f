#include "irc/name_spellings.h"

#include <algorithm>

namespace tavlo {

namespace {

bool isAsciiText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

bool NameSpellings::isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void NameSpellings::note(QByteArrayView bytes, const EventTextDecoder& decode, CaseMapping mapping)
{
    if (bytes.isEmpty() || isAscii(bytes)) {
        return; // every code page spells ASCII alike
    }
    const codepage::DecodedField read = decode.field(bytes);
    if (read.text.isEmpty()) {
        return;
    }
    const bool sendsUtf8 = decode.isUtf8();
    // Read as UTF-8 but sent with another page, or read with the fallback but sent as UTF-8:
    // the page's spelling would differ (the rare name it round-trips is kept all the same).
    const bool differs = read.fellBack == sendsUtf8;
    if (!differs && size() == 0) {
        return;
    }
    const QString key = foldName(read.text, mapping);
    const std::lock_guard lock(m_mutex);
    if (!differs) {
        m_bytes.remove(key);
    } else {
        if (m_bytes.size() >= MaxNames && !m_bytes.contains(key)) {
            m_bytes.clear();
        }
        m_bytes.insert(key, bytes.toByteArray());
    }
    m_size.store(m_bytes.size(), std::memory_order_relaxed);
}

QByteArray NameSpellings::receivedBytes(QStringView name, CaseMapping mapping) const
{
    if (size() == 0 || isAsciiText(name)) {
        return {};
    }
    const QString key = foldName(name, mapping);
    const std::lock_guard lock(m_mutex);
    return m_bytes.value(key);
}

void NameSpellings::clear()
{
    const std::lock_guard lock(m_mutex);
    m_bytes.clear();
    m_size.store(0, std::memory_order_relaxed);
}

} // namespace tavlo
