#pragma once

// The names replies of a NAMES the user typed, gathered per channel until their end, so each
// channel's answer is one line in the tab it was asked in. Window-free; UI thread only.

#include <QString>
#include <QStringList>

#include <vector>

namespace tavlo {

class NamesAnswers {
public:
    /// Channels gathered at once; a names reply for one more is dropped.
    static constexpr std::size_t MaxChannels = 64;
    /// Names kept per channel; the count still counts the rest.
    static constexpr qsizetype MaxNames = 5000;

    /// One channel's answer.
    struct Answer {
        QString tab;
        QString channel;
        QStringList names; ///< with their status symbols, in the server's order
        qsizetype count = 0;
    };

    /// A names reply for `channel` ("@op +v nick ...") answering a request typed in `tab`.
    void add(const QString& tab, const QString& channel, const QString& names);

    /// The end of `channel`'s names ("*" ends every channel gathered): its answers, in the
    /// order their first reply came, taken out.
    std::vector<Answer> end(const QString& channel);

    /// Forgets all gathered (a new connection).
    void clear() { m_answers.clear(); }

private:
    std::vector<Answer> m_answers;
};

} // namespace tavlo
