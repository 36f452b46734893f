#pragma once

// The lines sent in each tab, which Up and Down in the input box walk through: Up shows the
// tab's next older line, Down the next newer one, and past the newest the text that was in
// the box when the walk began comes back. Window-free; not saved. UI thread only.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlo {

/// Lines each tab keeps for Up and Down; older ones are dropped.
inline constexpr int TabRecallSize = 100;

class TabLineRecall {
public:
    /// Keeps `line` as the newest of tab `tab` (a name folded by the server's case mapping),
    /// unless it repeats the newest; ends any walk.
    void add(const QString& tab, const QString& line);
    /// Up in tab `tab` with `boxText` in the box: the next older line, or nothing when the
    /// walk is at the oldest or the tab has sent nothing. A box edited since the last recall
    /// starts a new walk from the newest line.
    std::optional<QString> older(const QString& tab, const QString& boxText);
    /// Down: the next newer line, or after the newest the text the walk began with; nothing
    /// when no walk is going on in this tab.
    std::optional<QString> newer(const QString& tab, const QString& boxText);
    /// The lines of `tab`, oldest first.
    QStringList lines(const QString& tab) const { return m_lines.value(tab); }

private:
    /// Whether the walk goes on: same tab, and the box still shows what the walk put there.
    bool walking(const QString& tab, const QString& boxText) const;
    /// The text the walk puts in the box, remembered to see later whether it was edited.
    QString show(const QString& text);

    QHash<QString, QStringList> m_lines;
    struct Walk {
        QString tab;
        qsizetype back = 0; ///< 1 for the newest line, 2 for the one before, ...
        QString draft;      ///< the box's text when the walk began
        QString shown;      ///< what the walk last put in the box
    };
    std::optional<Walk> m_walk;
};

} // namespace tavlo
