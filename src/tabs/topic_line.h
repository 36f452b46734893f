#pragma once

// The line above a channel's chat that shows its topic: one line, cut with an ellipsis where
// it is too long; the whole text shows on hover and on a tap. UI thread only.

#include <QString>
#include <QWidget>

namespace tavlo {

class TopicLine final : public QWidget {
    Q_OBJECT
public:
    explicit TopicLine(QWidget* parent = nullptr);

    /// Shows `topic` (plain text); empty shows nothing.
    void setTopic(const QString& topic);
    const QString& topic() const { return m_topic; }
    /// The text as drawn at the current width.
    QString shownText() const;
    /// The whole topic as the hover and the tap show it (escaped, wrapping).
    QString wholeText() const;
    /// The height one line needs.
    int lineHeight() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static constexpr int Padding = 4;
    QString m_topic;
};

} // namespace tavlo
