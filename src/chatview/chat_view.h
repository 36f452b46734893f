#pragma once

// One tab's chat view on screen: a read-only, word-wrapping, scrolling widget over a
// ChatViewModel. The model decides; this widget turns its outcomes into repaints, scroll-bar
// updates and signals, and forwards the pointer and the scroll bar to it. UI thread only.

#include "chatview/chat_view_model.h"
#include "chatview/qt_text_measurer.h"
#include "platform/hold_gesture.h"
#include "tabs/tab_view.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

class QScrollBar;

namespace tavlo {

class Settings;

class ChatView final : public QWidget, public TabView {
    Q_OBJECT

public:
    /// Wheel rotation that makes one three-line step (one notch of a common wheel).
    static constexpr int WheelStep = 120;

    /// A view in `parent`, with the font of the chat font settings and the switches and drag
    /// state every view shares. Both must outlive the view.
    ChatView(ChatViewShared& shared, const Settings& settings, QWidget* parent = nullptr);
    ~ChatView() override;

    bool addLine(const QString& markup) override;
    void clear() override;
    void setShown(bool shown) override;
    void applyChatFont() override;
    void scrollToEnd() override;

    /// Three lines towards earlier text (the input box's up key).
    void scrollLinesUp();
    /// Three lines towards later text (the input box's down key).
    void scrollLinesDown();

    const ChatViewModel& model() const { return m_model; }
    QScrollBar* scrollBar() const { return m_bar; }
    /// True while a resize or font change waits for the view to be shown.
    bool remeasurePending() const { return m_remeasurePending; }
    /// Paints since the view was made (for tests of when it paints).
    int paintCount() const { return m_paintCount; }

Q_SIGNALS:
    /// The view scrolled to its very end (posted, at most one pending per view).
    void reachedEnd(tavlo::ChatView* view);
    /// Click to copy: a word and one space, for the input box.
    void copyWord(const QString& text);
    /// Press-and-hold or the right button: the tap-and-hold menu, at `globalPos`.
    void holdMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize clientSize() const;
    void layoutScrollBar();
    void remeasureNow();
    void setPage(int page);
    /// Runs a scroll's outcome: the bar, a paint (at once or with the next frame), the end
    /// report.
    void applyScroll(const ScrollOutcome& outcome, bool paintNow);
    void runCommand(ScrollCommand command, int thumb = 0);
    void postReachedEnd();
    void onBarAction(int action);
    void onFlingTick();
    void onHold(QPoint globalPos);
    /// Ends this view's drag and any fling without flinging (hidden, grab lost, menu).
    void endDrag();

    ChatViewShared& m_shared;
    const Settings& m_settings;
    QtTextMeasurer m_measurer;
    ChatViewModel m_model;
    QScrollBar* m_bar;
    QTimer m_flingTimer;    ///< the fling's timer (id 1587 of the original window)
    HoldGesture m_hold;     ///< the left press, in view coordinates
    bool m_pressed = false; ///< the left button is down in this view: the drag is ours
    bool m_remeasurePending = false;
    bool m_reachedEndPosted = false;
    int m_wheelRemainder = 0;
    int m_paintCount = 0;
};

} // namespace tavlo
