#pragma once

// The find bar over a chat view (Ctrl+F): a text to find in the tab's stored lines, the
// count of matches, and the next and previous match. Enter goes to the next match,
// Shift+Enter to the previous one, Escape closes the bar. UI thread only.

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace tavlo {

class FindBar final : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);

    /// Shows the bar with its text selected and takes the keyboard, to give it back on close.
    void open();
    /// Hides the bar and returns the keyboard to where it was.
    void close();
    QLineEdit* edit() const { return m_edit; }
    /// The count shown ("3 of 17").
    QString countText() const;
    void setCountText(const QString& text);

Q_SIGNALS:
    /// The text to find changed (empty: no search).
    void searchChanged(const QString& text);
    void nextRequested();
    void previousRequested();
    /// The bar was closed.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    QLabel* m_count;
    QPointer<QWidget> m_returnFocus;
};

} // namespace tavlo
