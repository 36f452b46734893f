#pragma once

// The bytes a channel or nick came in, where they are not what the connection's code page
// makes of the name: a channel sent in UTF-8 to an entry on CP1251, a nick in CP1252 on an
// entry on UTF-8. Joining, talking to or rejoining such a name must use the server's bytes,
// or it reaches another name (or none).

#include "irc/case_mapping.h"
#include "irc/event_conversion.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <atomic>
#include <mutex>

namespace tavlo {

/// The names whose received bytes differ from their code-page spelling. Thread-safe: the
/// worker notes names as lines come, the window asks when it sends.
class NameSpellings {
public:
    /// A bound on what a hostile server can make it hold; past it, it starts afresh.
    static constexpr qsizetype MaxNames = 4096;

    /// Notes `bytes`, a name as received and read with `decode`, whose code page is the one
    /// the connection sends with. Pass only names with a byte outside ASCII (see isAscii):
    /// every code page spells ASCII alike.
    void note(QByteArrayView bytes, const EventTextDecoder& decode, CaseMapping mapping);
    /// Whether `bytes` are all ASCII, so that there is nothing to note.
    static bool isAscii(QByteArrayView bytes);
    /// The bytes `name` came in when they differ from its code-page spelling, else null.
    QByteArray receivedBytes(QStringView name, CaseMapping mapping) const;
    /// How many names are kept.
    qsizetype size() const { return m_size.load(std::memory_order_relaxed); }
    void clear();

private:
    mutable std::mutex m_mutex;
    QHash<QString, QByteArray> m_bytes; ///< by folded name; under m_mutex
    std::atomic<qsizetype> m_size{0};   ///< m_bytes.size(), read without the lock
};

} // namespace tavlo
