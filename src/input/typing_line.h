#pragma once

// The small line under the input box that says who is typing in the current tab. It sits in
// the bottom bar between its two buttons, so it takes no room of its own: nothing moves when
// it appears or goes. One line, or two where the bar is tall enough and one is too narrow (a
// large scale factor), cut with an ellipsis where even that is too long. UI thread only.

#include <QString>
#include <QWidget>

namespace tavlo {

class TypingLine final : public QWidget {
    Q_OBJECT
public:
    explicit TypingLine(QWidget* parent = nullptr);

    /// Shows `text` ("bob is typing"); empty shows nothing.
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    /// The text as drawn at the current size: a line break where it takes two lines.
    QString shownText() const;
    /// The colour it is drawn in: the palette's quiet text colour, readable on the bar.
    QColor shownColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// The widget's font, or a smaller one where that cuts the text and the smaller may not.
    QFont shownFont() const;

    static constexpr int Padding = 4;
    QString m_text;
};

} // namespace tavlo
