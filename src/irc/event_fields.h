#pragma once

// An event's parameters and tags, kept so that a line costs few allocations: its parameters
// are mostly pieces of the event's target and text, and all its tags share one string.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo {

/// One tag of the line an event came from, converted.
struct EventTag {
    QString key; ///< a client-only tag keeps its "+"
    QString value;

    friend bool operator==(const EventTag&, const EventTag&) = default;
};

/// Texts kept back to back in one string, each ended by a NUL (a received line has none,
/// so the NUL cannot be part of a text).
class PackedTexts {
public:
    /// How many texts there are.
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    /// Text `index` (0 <= index < size()), valid while this object is unchanged.
    QStringView at(qsizetype index) const;
    /// Adds `text` (which holds no NUL) at the end.
    void append(QStringView text);
    void clear();
    /// Calls `visit(QStringView)` for each text in order.
    template <typename Visit> void forEach(Visit visit) const
    {
        const QChar* p = m_packed.constData();
        for (qsizetype i = 0; i < m_count; ++i) {
            const QChar* end = p;
            while (!end->isNull()) {
                ++end;
            }
            visit(QStringView(p, end));
            p = end + 1;
        }
    }

    /// For a producer that converts straight into the packed string: beginWriting gives room
    /// for `units` in place of what was there; write each text and its NUL, then
    /// finishWriting with the end reached and the number of texts written.
    QChar* beginWriting(qsizetype units);
    void finishWriting(const QChar* end, qsizetype count);

private:
    QString m_packed;
    qsizetype m_count = 0;
};

/// The line's parameters, middles and trailing, in order. Each is a piece of one of a few
/// strings: the event's target or text when the parameter is a part of it (no copy), or a
/// string of its own. At most MaxEventParams of them.
class EventParams {
public:
    /// Where a parameter's text is kept.
    enum class Source : std::uint8_t { Target, Text, Own };
    static constexpr qsizetype MaxEventParams = 15;

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    /// Parameter `index` (0 <= index < size()) as its own string.
    QString operator[](qsizetype index) const { return view(index).toString(); }
    /// Parameter `index` without a copy, valid while the event is unchanged.
    QStringView view(qsizetype index) const;
    QStringList toList() const;
    operator QStringList() const { return toList(); }
    EventParams& operator=(const QStringList& params);

    /// For the producer: the strings the parameters are pieces of (shared, not copied).
    void setSources(const QString& target, const QString& text);
    /// For the producer: adds a parameter, `length` units from `offset` in `source`.
    void appendPiece(Source source, qsizetype offset, qsizetype length);
    /// For the producer: adds a parameter kept in the own string.
    void appendOwn(QStringView text);

    friend bool operator==(const EventParams& params, const QStringList& list);

private:
    struct Piece {
        std::int32_t offset;
        std::int32_t length;
        Source source;
    };
    std::array<QString, 3> m_sources;
    std::array<Piece, MaxEventParams> m_pieces;
    qsizetype m_count = 0;
};

/// The line's tags, in line order (a repeated key appears twice).
class EventTags {
public:
    qsizetype size() const { return m_texts.size() / 2; }
    bool isEmpty() const { return m_texts.isEmpty(); }
    /// Tag `index` (0 <= index < size()) as its own strings.
    EventTag operator[](qsizetype index) const;
    QList<EventTag> toList() const;
    operator QList<EventTag>() const { return toList(); }
    EventTags& operator=(const QList<EventTag>& tags);
    /// Keys and values alternate: key 0, value 0, key 1, ...
    PackedTexts& packed() { return m_texts; }

private:
    PackedTexts m_texts;
};

} // namespace tavlo
