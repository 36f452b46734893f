#pragma once

// The handle between the chat and the users list in the desktop layout: dragging it sideways
// asks for a new width of the list; the release is where the width is kept. UI thread only.

#include <QWidget>

namespace tavlo {

class SplitHandle final : public QWidget {
    Q_OBJECT
public:
    explicit SplitHandle(QWidget* parent = nullptr);

Q_SIGNALS:
    /// The handle is being dragged; `x` is the pointer in the parent's coordinates.
    void dragged(int x);
    /// The drag ended.
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_dragging = false;
};

} // namespace tavlo
