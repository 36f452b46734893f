/*
 * Resolves an event's parameters and tags from the few strings that hold them. A parameter is a
 * source, an offset and a length, turned into a view each time it is read, so the pieces hold no
 * pointers and stay right when the own string grows. Tags are found by walking from NUL to NUL,
 * key and value alternating.
 */
#include "irc/event_fields.h"

namespace tavlo {

// Walks from the start past `index` NULs, so the cost grows with the index. In "ab", NUL, "c",
// NUL, at(1) skips a, b and the first NUL and returns "c".
QStringView PackedTexts::at(qsizetype index) const
{
    const QChar* p = m_packed.constData();
    for (; index > 0; --index) {
        while (!p->isNull()) {
            ++p;
        }
        ++p;
    }
    const QChar* end = p;
    while (!end->isNull()) {
        ++end;
    }
    return QStringView(p, end);
}

void PackedTexts::append(QStringView text)
{
    m_packed.append(text);
    m_packed.append(QChar(u'\0'));
    ++m_count;
}

void PackedTexts::clear()
{
    m_packed.clear();
    m_count = 0;
}

// m_count keeps its old value until finishWriting sets it, so nothing may read the texts in
// between.
QChar* PackedTexts::beginWriting(qsizetype units)
{
    // A new string: growing the one there would keep (and maybe copy) what it held.
    m_packed = QString(units, Qt::Uninitialized);
    return m_packed.data();
}

void PackedTexts::finishWriting(const QChar* end, qsizetype count)
{
    m_packed.truncate(end - m_packed.constData());
    m_count = count;
}

QStringView EventParams::view(qsizetype index) const
{
    const Piece& piece = m_pieces[static_cast<std::size_t>(index)];
    return QStringView(m_sources[static_cast<std::size_t>(piece.source)])
        .mid(piece.offset, piece.length);
}

QStringList EventParams::toList() const
{
    QStringList list;
    list.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i) {
        list.append(view(i).toString());
    }
    return list;
}

EventParams& EventParams::operator=(const QStringList& params)
{
    Q_ASSERT(params.size() <= MaxEventParams);
    // Drops the target and text too, since every parameter now goes into the own string: {"a",
    // "bc"} gives "abc" with pieces (0, 1) and (1, 2).
    m_sources = {};
    m_count = 0;
    for (const QString& param : params) {
        appendOwn(param);
    }
    return *this;
}

void EventParams::setSources(const QString& target, const QString& text)
{
    m_sources[static_cast<std::size_t>(Source::Target)] = target;
    m_sources[static_cast<std::size_t>(Source::Text)] = text;
}

void EventParams::appendPiece(Source source, qsizetype offset, qsizetype length)
{
    Q_ASSERT(m_count < MaxEventParams);
    m_pieces[static_cast<std::size_t>(m_count++)] = {static_cast<std::int32_t>(offset),
                                                     static_cast<std::int32_t>(length), source};
}

void EventParams::appendOwn(QStringView text)
{
    QString& own = m_sources[static_cast<std::size_t>(Source::Own)];
    // Taken before the append, so it is where the new text starts.
    const qsizetype offset = own.size();
    own.append(text);
    appendPiece(Source::Own, offset, text.size());
}

bool operator==(const EventParams& params, const QStringList& list)
{
    if (params.size() != list.size()) {
        return false;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (params.view(i) != list[i]) {
            return false;
        }
    }
    return true;
}

EventTag EventTags::operator[](qsizetype index) const
{
    return {m_texts.at(2 * index).toString(), m_texts.at(2 * index + 1).toString()};
}

QList<EventTag> EventTags::toList() const
{
    QList<EventTag> list;
    list.reserve(size());
    QString key;
    bool isKey = true;
    // One pass over the texts, where operator[] would start over for each tag; a key is held until
    // its value follows.
    m_texts.forEach([&](QStringView text) {
        if (isKey) {
            key = text.toString();
        } else {
            list.append({std::move(key), text.toString()});
        }
        isKey = !isKey;
    });
    return list;
}

EventTags& EventTags::operator=(const QList<EventTag>& tags)
{
    m_texts.clear();
    for (const EventTag& tag : tags) {
        m_texts.append(tag.key);
        m_texts.append(tag.value);
    }
    return *this;
}

} // namespace tavlo
