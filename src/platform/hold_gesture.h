#pragma once
// Press-and-hold recognition for the touch screen, where a held finger stands in for the
// right button: a press that stays put for HoldGesture::IntervalMs becomes a hold. UI thread
// only.

#include <QObject>
#include <QPoint>
#include <QTimer>

namespace tavlo {

class HoldGesture final : public QObject {
    Q_OBJECT

public:
    /// How long a press must stay put to count as held.
    static constexpr int IntervalMs = 500;
    /// Use the toolkit's drag distance as the slop.
    static constexpr int DragDistanceSlop = -1;

    /// `slop`: how far (Manhattan length, pixels) a press may wander and still be held.
    explicit HoldGesture(QObject* parent = nullptr, int slop = DragDistanceSlop);

    /// A press starts waiting (again, from here).
    void press(QPoint localPos, QPoint globalPos);
    /// Returns true when this move went past the slop and ended the wait.
    bool move(QPoint localPos);
    /// The button came up: no hold.
    void release() { cancel(); }
    /// No hold from this press (focus lost, hidden, another gesture took over).
    void cancel();

    /// A press is waiting to become a hold.
    bool isPending() const { return m_timer.isActive(); }
    /// Where the last press was, in the coordinates given to press().
    QPoint pressPos() const { return m_pressPos; }
    /// Whether `localPos` lies past the slop from the last press.
    bool isPastSlop(QPoint localPos) const;

Q_SIGNALS:
    /// The press stayed put long enough; `globalPos` is where it went down on the screen.
    void held(QPoint globalPos);

private:
    QTimer m_timer;
    QPoint m_pressPos;
    QPoint m_pressGlobalPos;
    int m_slop;
};

} // namespace tavlo
